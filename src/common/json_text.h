// JSON texts handed to the host: one serialisation for all of them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace halvern {

// Compact text: no whitespace between tokens, object keys in ascending byte
// order, characters outside ASCII as raw UTF-8. Strict: a string that is not
// valid UTF-8 makes the dump fail, and the answer is then empty. Never throws.
std::optional<std::string> DumpCompact(const nlohmann::json& value) noexcept;

// A new NUL-terminated copy of the text that the host owns and releases with
// HvFreeString (FreeHostString). Null when memory runs out.
char* NewHostString(std::string_view text) noexcept;

// Releases a text made by NewHostString; null is ignored.
void FreeHostString(char* text) noexcept;

}  // namespace halvern
