#include "common/json_text.h"

#include "common/no_throw.h"

namespace halvern {

std::optional<std::string> DumpCompact(const nlohmann::json& value) noexcept {
  return NoThrow<std::optional<std::string>>(std::nullopt, [&] {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  });
}

}  // namespace halvern
