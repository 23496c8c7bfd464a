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
  // value (a discarded parse included). Throws std::bad_alloc only.
  static void FromJson(const nlohmann::json& value, SkelderReply& reply);
};

// Reads a reply as exactly one strict JSON value (white space around it, no
// comments) and hands it to LibSkelder_Free, once, in every case. A reply
// that cannot be read, is not an object, or is null reads as a success with
// both fields empty; a null reply is handed to LibSkelder_Free as well. Never
// throws. Needs the loaded engine (LoadedSkelderLibrary); without it nothing
// is freed.
SkelderReply ParseReply(const char* reply) noexcept;

}  // namespace halvern
