// The engine's log lines in the library's log. The engine numbers its levels
// the other way round: 0 is its most severe.
#include <string>

#include <fmt/format.h>

#include "common/log.h"
#include "common/no_throw.h"
#include "scanner/scanner.h"

namespace halvern {

void Scanner::OnEngineLog(int32_t level, const char* message) noexcept {
  NoThrow([&] {
    const std::string text = fmt::format("DROVIX. {}", message != nullptr ? message : "");
    switch (level & 0xFF) {
      case 0:
        LogError(text);
        break;
      case 1:
        LogWarning(text);
        break;
      case 2:
        LogInfo(text);
        break;
      case 3:
        LogDebug(text);
        break;
      default:
        LogError(fmt::format("Scanner message with unknown level: {}, {}", level, text));
        break;
    }
  });
}

}  // namespace halvern
