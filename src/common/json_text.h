// JSON texts that cross the library's edge: the one strict reading of a text
// that comes from outside, and the one compact serialisation of every text
// the library hands out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvern {

// The deepest nesting of arrays and objects that DumpCompact writes. The
// serialiser recurses once per level; far beyond any text the library reads
// or writes, and well within a small thread stack.
inline constexpr std::size_t kMaxJsonDepth = 512;

// Reads exactly `text` as one JSON value: whitespace only before and after
// it, no comments, strings of valid UTF-8. A text holding a NUL byte (which
// the JSON library would take for the end of its input) or starting with a
// byte-order mark (which it would skip) is no JSON value either. Answers a
// discarded value for anything that is not one. The parser keeps no stack
// of its own, so any depth is read. Throws only std::bad_alloc.
nlohmann::json ParseJsonText(std::string_view text);

// True when no array or object in `value` lies more than kMaxJsonDepth
// levels deep ("[[1]]" is two levels). Walks without recursion, so any depth
// is measured. Throws only std::bad_alloc.
bool WithinJsonDepth(const nlohmann::json& value);

// Compact text: no whitespace between tokens, object keys in ascending byte
// order, characters outside ASCII as raw UTF-8. Strict: a string that is not
// valid UTF-8 makes the dump fail, and the answer is then empty; so it is
// for a value nested deeper than kMaxJsonDepth, and when memory runs out.
// Never throws.
std::optional<std::string> DumpCompact(const nlohmann::json& value) noexcept;

}  // namespace halvern
