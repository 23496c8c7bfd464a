// The one compact serialisation of every JSON text the library hands out.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace halvern {

// Compact text: no whitespace between tokens, object keys in ascending byte
// order, characters outside ASCII as raw UTF-8. Strict: a string that is not
// valid UTF-8 makes the dump fail, and the answer is then empty (also when
// memory runs out). Never throws.
std::optional<std::string> DumpCompact(const nlohmann::json& value) noexcept;

}  // namespace halvern
