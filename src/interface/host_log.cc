#include "interface/host_log.h"

#include <string_view>

#include "common/log.h"
#include "common/no_throw.h"

namespace halvern {

static_assert(static_cast<int>(LogLevel::kDebug) == HvLogLevelDebug);
static_assert(static_cast<int>(LogLevel::kInfo) == HvLogLevelInfo);
static_assert(static_cast<int>(LogLevel::kWarning) == HvLogLevelWarning);
static_assert(static_cast<int>(LogLevel::kError) == HvLogLevelError);

void SetLogger(HvOnLogEvent callback) noexcept {
  NoThrow([&] {
    if (callback == nullptr) {
      SetLogReceiver(nullptr);
      return;
    }
    // One pointer: held inside the receiver without an allocation.
    SetLogReceiver([callback](LogLevel level, std::string_view text) {
      callback(static_cast<HvLogLevel>(level), text.data(), text.size());
    });
  });
}

}  // namespace halvern
