#include "interface/host_text.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "common/json_text.h"
#include "common/no_throw.h"
#include "common/result_codes.h"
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

char* NewHostJson(const nlohmann::json& value) noexcept {
  const std::optional<std::string> text = DumpCompact(value);
  return text ? NewHostString(*text) : nullptr;
}

char* HistoryPageErrorJson(int32_t code) noexcept {
  return NoThrow<char*>(nullptr, [&] {
    ScanHistoryPage page;
    page.code = code;
    return NewHostJson(HistoryPageToJson(page));
  });
}

char* HistoryPageText(const ScanHistoryPage& page) noexcept {
  const std::optional<std::string> text =
      NoThrow<std::optional<std::string>>(std::nullopt, [&] { return DumpCompact(HistoryPageToJson(page)); });
  if (text) return NewHostString(*text);
  return HistoryPageErrorJson(kHistoryStepFailed);
}

}  // namespace halvern
