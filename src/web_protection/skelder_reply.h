// The reading of one reply of the web-protection engine.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace halvern {

// A plain record: the compact JSON texts of the reply's "error" and "data"
// members, each empty when the member is missing or null. A reply is a
// success exactly when `error` is empty.
struct SkelderReply {
  std::string error;
  std::string data;

  bool succeeded() const { return error.empty(); }

  // Fills both fields from an object; leaves them as they are for any other
  // value (a discarded parse included) and for an object nested deeper than
  // kMaxJsonDepth, whose members could not be written as text. Throws
  // std::bad_alloc only.
  static void FromJson(const nlohmann::json& value, SkelderReply& reply);
};

// Reads a reply as exactly one strict JSON value (ParseJsonText: white space
// around it, no comments, no byte-order mark) and hands it to
// LibSkelder_Free, once, in every case. A reply that cannot be read, is not
// an object, is too deep (FromJson), or is null reads as a success with both
// fields empty; a null reply is handed to LibSkelder_Free as well. Memory
// that runs out reads as a failure. Never throws. Needs the loaded engine
// (LoadedSkelderLibrary); without it nothing is freed.
SkelderReply ParseReply(const char* reply) noexcept;

}  // namespace halvern
