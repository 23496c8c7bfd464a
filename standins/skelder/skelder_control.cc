// The engine's controls for tests and the demo.
#include <algorithm>
#include <cstring>

#include "skelder_state.h"

using skelder::Engine;

extern "C" {

SKELDER_EXPORT void SkelderControl_Reset(void) { Engine().Reset(); }

SKELDER_EXPORT bool SkelderControl_SetReply(const char* entry_point, const char* reply) {
  return entry_point != nullptr && Engine().SetReply(entry_point, reply);
}

SKELDER_EXPORT void SkelderControl_AddLogLine(uint32_t level, const char* message) {
  Engine().AddLine({false, level, message ? std::optional<std::string>(message) : std::nullopt});
}

SKELDER_EXPORT void SkelderControl_AddInitLogLine(int32_t code, const char* message) {
  Engine().AddLine({true, code, message ? std::optional<std::string>(message) : std::nullopt});
}

SKELDER_EXPORT void SkelderControl_SetLogRepeat(uint32_t times) { Engine().SetRepeat(times); }

SKELDER_EXPORT void SkelderControl_WaitLogThread(void) { Engine().WaitLogThread(); }

SKELDER_EXPORT size_t SkelderControl_ReadCallLog(char* buffer, size_t capacity) {
  const std::string text = Engine().CallLog();
  if (buffer != nullptr && capacity > 0) {
    const std::size_t copied = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
  }
  return text.size();
}

SKELDER_EXPORT void SkelderControl_GetStats(SkelderStats* stats) {
  if (stats != nullptr) *stats = Engine().Stats();
}

SKELDER_EXPORT uint32_t SkelderControl_LookedUp(void) { return skelder::LookedUp(); }

}  // extern "C"
