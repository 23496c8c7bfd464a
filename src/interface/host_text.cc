#include "interface/host_text.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/json_text.h"
#include "common/no_throw.h"
#include "history/history_json.h"

namespace halvern {

char* NewHostString(std::string_view text) noexcept {
  auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
  if (buffer == nullptr) return nullptr;
  if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return buffer;
}

void FreeHostString(char* text) noexcept { std::free(text); }

char* HistoryPageErrorJson(int32_t code) noexcept {
  return NoThrow<char*>(nullptr, [&] {
    ScanHistoryPage page;
    page.code = code;
    const std::optional<std::string> text = DumpCompact(HistoryPageToJson(page));
    return text ? NewHostString(*text) : nullptr;
  });
}

}  // namespace halvern
