// The fuzz targets: one entry function per reader of outside input. Each
// reads the bytes as its reader's input, lets the reader answer, and checks
// what the answer promises; a broken promise throws std::logic_error (which
// a fuzzer reports as a crash). Each answers 0. The same functions serve the
// libFuzzer programs of a fuzz build and the replay of the corpora in every
// ordinary build. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace halvern::test {

using FuzzEntry = int (*)(const uint8_t* data, std::size_t size);

// The engine's result JSON (Scanner::ParseResults, no handler).
int FuzzScanResults(const uint8_t* data, std::size_t size);
// The host's history filter text (ParseScanFilter).
int FuzzScanFilter(const uint8_t* data, std::size_t size);
// A reply of the web-protection engine (ParseReply with SkelderReply::FromJson);
// a NUL byte ends the reply, as it ends the engine's text.
int FuzzSkelderReply(const uint8_t* data, std::size_t size);
// A text of the driver client (platform::Utf16ToUtf8): the bytes are read as
// little-endian UTF-16 units; an odd last byte is dropped.
int FuzzDriverText(const uint8_t* data, std::size_t size);

struct FuzzTarget {
  std::string_view name;  // its folder under tests/fuzz
  FuzzEntry entry;
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"scan_results", FuzzScanResults},
    {"scan_filter", FuzzScanFilter},
    {"skelder_reply", FuzzSkelderReply},
    {"driver_text", FuzzDriverText},
};

}  // namespace halvern::test
