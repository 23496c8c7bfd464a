/*
 * Feeds raw bytes to the readers of scan results, scan filters, web replies and driver texts, and
 * checks what they return against an independent reading or a property of the output. Input that a
 * reader refuses is an ordinary outcome and returns 0. A broken promise leaves the entry function
 * as an exception, which ends a fuzzing run and fails the replay of the corpus.
 */
#include "fuzz/targets.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "history/history_filter.h"
#include "platform/utf.h"
#include "scanner/scanner.h"
#include "web_protection/skelder_reply.h"

namespace halvern::test {
namespace {

using nlohmann::json;

// Throws instead of using assert, so the checks also hold in builds with NDEBUG.
void Require(bool holds, const char* promise) {
  if (!holds) throw std::logic_error(std::string("broken promise: ") + promise);
}

std::string_view Bytes(const uint8_t* data, std::size_t size) {
  // Empty input may come with a null pointer, so the pointer is left unused. The view borrows the
  // bytes and must not outlive them.
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

// The JSON library's own strict reading, apart from the library's: it skips
// a byte-order mark and stops at a NUL, which the readers refuse.
json LibraryParse(std::string_view text) {
  // Malformed text gives a discarded value instead of an exception; such a value is neither array
  // nor object, so the callers' type checks catch it.
  return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                     /*ignore_comments=*/false);
}

bool StartsWithByteOrderMark(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

// Valid UTF-8 as the JSON library's strict serialiser judges it.
bool IsUtf8(const std::string& text) {
  try {
    json(text).dump(-1, ' ', false, json::error_handler_t::strict);
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

bool IsUtf16(const std::u16string& units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // A low surrogate met here has no partner, since a valid pair is stepped over whole: D83D DE00
    // passes, DE00 alone does not.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// A member's compact text is itself the compact text of a JSON value.
void RequireCompact(const std::string& text) {
  if (text.empty()) return;
  const json value = LibraryParse(text);
  Require(!value.is_discarded(), "a member's text is JSON");
  Require(DumpCompact(value) == text, "a member's text is compact");
}

}  // namespace

int FuzzScanResults(const uint8_t* data, std::size_t size) {
  const std::string_view text = Bytes(data, size);
  const std::vector<ScanResult> results = Scanner::ParseResults(text, nullptr);
  // Cleared before the early return, so that no input leaves the latch set for the next one.
  TokenErrorLatch.store(0);
  if (results.empty()) return 0;
  Require(!StartsWithByteOrderMark(text) && text.find('\0') == std::string_view::npos,
          "results come only from one JSON value");
  const json value = LibraryParse(text);
  // Equal sizes keep value[i] in range below. A missing member makes at() throw, which counts as a
  // failure too.
  Require(value.is_array() && value.size() == results.size(), "results are the whole array");
  for (std::size_t i = 0; i < results.size(); ++i) {
    const json& element = value[i];
    Require(results[i].action_taken == 0, "nothing is taken as read");
    Require(element.at("path") == results[i].file_path, "the path is the element's");
    Require(element.at("hash") == results[i].hash, "the hash is the element's");
    Require(element.at("details").at("userMessage") == results[i].details,
            "the message is the element's");
  }
  return 0;
}

int FuzzScanFilter(const uint8_t* data, std::size_t size) {
  const std::string_view text = Bytes(data, size);
  const std::optional<ScanFilter> filter = ParseScanFilter(text.data(), text.size());
  if (!filter) return 0;
  Require(!StartsWithByteOrderMark(text) && text.find('\0') == std::string_view::npos,
          "a filter comes only from one JSON value");
  const json value = LibraryParse(text);
  Require(value.is_object(), "a filter is an object");
  Require(value.at("file_name") == filter->file_name, "file_name is the member's");
  Require(value.at("where_from") == filter->where_from, "where_from is the member's");
  return 0;
}

int FuzzSkelderReply(const uint8_t* data, std::size_t size) {
  const std::string reply(Bytes(data, size));
  const SkelderReply read = ParseReply(reply.c_str());
  RequireCompact(read.error);
  RequireCompact(read.data);
  // Cut at the first NUL, as the reader's own C string is, so both judge the same text.
  const std::string_view text = reply.c_str();
  if (StartsWithByteOrderMark(text)) Require(read.succeeded(), "a byte-order mark is no JSON");
  return 0;
}

int FuzzDriverText(const uint8_t* data, std::size_t size) {
  // An odd last byte is dropped. Units are little-endian: the bytes 3D D8 give 0x3D | 0xD800,
  // which is 0xD83D.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::string text = platform::Utf16ToUtf8(units);
  Require(IsUtf8(text), "the text is valid UTF-8");
  // One unit such as 20AC takes three bytes, while a surrogate pair takes four for its two units,
  // under the limit of six.
  Require(text.size() <= 3 * units.size(), "a unit becomes at most three bytes");
  // Unpaired surrogates are left out, because valid UTF-8 cannot carry them back.
  if (IsUtf16(units)) Require(platform::Utf8ToUtf16(text) == units, "valid UTF-16 round-trips");
  // The driver client hands NUL-terminated texts: read up to the first NUL.
  const std::u16string terminated = units.c_str();
  Require(platform::Utf16ToUtf8(terminated.c_str()) == platform::Utf16ToUtf8(terminated),
          "a terminated text reads up to its NUL");
  return 0;
}

}  // namespace halvern::test
