// The driver's log lines in the library's log. The driver numbers its levels
// in its own order: 1 is its most severe.
#include <string>

#include <fmt/format.h>

#include "common/log.h"
#include "common/no_throw.h"
#include "driver/client_state.h"
#include "driver/driver_client.h"
#include "platform/utf.h"

namespace halvern {

void DriverClient::OnLog(int32_t level, const char16_t* message) noexcept {
  NoThrow([&] {
    const CountedCallback counted;
    const std::string text = fmt::format("Corvane. {}", platform::Utf16ToUtf8(message));
    switch (level & 0xFF) {
      case 0:
        LogDebug(text);
        break;
      case 1:
        LogError(text);
        break;
      case 2:
        LogWarning(text);
        break;
      case 3:
        LogInfo(text);
        break;
      default:
        LogError(fmt::format("Corvane message with unknown level: {}, {}", level, text));
        break;
    }
  });
}

}  // namespace halvern
