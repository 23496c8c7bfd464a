#include "web_protection/skelder_log.h"

#include <string>

#include <boost/algorithm/string/trim.hpp>
#include <fmt/format.h>

#include "common/log.h"
#include "common/no_throw.h"

namespace halvern {
namespace {

const char* OrEmpty(const char* message) { return message == nullptr ? "" : message; }

}  // namespace

// Nothing may return into the engine: a line that cannot be built is lost.

void OnSkelderLog(uint32_t level, const char* message) noexcept {
  NoThrow([&] {
    std::string text = fmt::format("Skelder. {}", OrEmpty(message));
    boost::algorithm::trim(text);
    switch (level) {
      case 0: LogDebug(text); break;
      case 1: LogInfo(text); break;
      case 2: LogWarning(text); break;
      default: LogError(text); break;
    }
  });
}

void OnSkelderInitLog(int32_t code, const char* message) noexcept {
  NoThrow([&] {
    std::string text = fmt::format("Skelder INIT. [{}] {}", code, OrEmpty(message));
    boost::algorithm::trim(text);
    LogInfo(text);
  });
}

}  // namespace halvern
