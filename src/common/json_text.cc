#include "interface/host_text.h"

#include <cstdlib>
#include <cstring>

namespace halvern {

std::optional<std::string> DumpCompact(const nlohmann::json& value) noexcept {
  try {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (...) {
    return std::nullopt;
  }
}

char* NewHostString(std::string_view text) noexcept {
  auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return buffer;
}

void FreeHostString(char* text) noexcept { std::free(text); }

}  // namespace halvern
