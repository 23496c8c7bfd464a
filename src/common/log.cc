#include "interface/log.h"

#include "platform/mutex.h"

namespace halvern {
namespace {

// LogSink: the host's function pointer and nothing else. Emitters hold the
// lock shared for the whole call, replacement holds it exclusively, so a
// replacement waits for calls in progress and no call starts afterwards with
// the old pointer. Created on first use and never destroyed, so that lines
// logged during process teardown find a valid (possibly empty) sink.
class LogSink {
 public:
  void Set(HvOnLogEvent callback) {
    WriterLock lock(&mutex_);
    callback_ = callback;
  }

  void Emit(HvLogLevel level, std::string_view text) {
    ReaderLock lock(&mutex_);
    if (callback_ != nullptr) callback_(level, text.data(), text.size());
  }

 private:
  SharedMutex mutex_;
  HvOnLogEvent callback_ GUARDED_BY(mutex_) = nullptr;
};

LogSink& Sink() {
  static LogSink* const sink = new LogSink;
  return *sink;
}

void Emit(HvLogLevel level, std::string_view text) noexcept {
  try {
    Sink().Emit(level, text);
  } catch (...) {
    // A lock that cannot be taken drops the line; nothing may reach the caller.
  }
}

}  // namespace

void SetLogger(HvOnLogEvent callback) noexcept {
  try {
    Sink().Set(callback);
  } catch (...) {
  }
}

void LogDebug(std::string_view text) noexcept { Emit(HvLogLevelDebug, text); }
void LogInfo(std::string_view text) noexcept { Emit(HvLogLevelInfo, text); }
void LogWarning(std::string_view text) noexcept { Emit(HvLogLevelWarning, text); }
void LogError(std::string_view text) noexcept { Emit(HvLogLevelError, text); }

}  // namespace halvern
