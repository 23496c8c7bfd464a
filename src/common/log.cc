#include "common/log.h"

#include <utility>

#include "common/no_throw.h"
#include "platform/mutex.h"
#include "platform/never_destroyed.h"

namespace halvern {
namespace {

// LogSink: the receiver and nothing else. Emitters hold the lock shared for
// the whole call, replacement holds it exclusively, so a replacement waits
// for calls in progress and no call starts afterwards with the old receiver.
class LogSink {
 public:
  void Set(LogReceiver receiver) {
    {
      WriterLock lock(&mutex_);
      receiver_.swap(receiver);
    }
    // The previous receiver is released here, outside the lock.
  }

  void Emit(LogLevel level, std::string_view text) {
    ReaderLock lock(&mutex_);
    if (receiver_) receiver_(level, text);
  }

 private:
  SharedMutex mutex_;
  LogReceiver receiver_ GUARDED_BY(mutex_);
};

// Made on first use and never destroyed, so that lines logged during process
// teardown find a valid (possibly empty) sink; never on the heap, so that
// nothing of it is left once the unload step has cleared the receiver
// (interface/lifecycle.h).
LogSink& Sink() {
  static NeverDestroyed<LogSink> sink;
  return sink.get();
}

// A lock that cannot be taken drops the line; nothing may reach the caller.
void Emit(LogLevel level, std::string_view text) noexcept {
  NoThrow([&] { Sink().Emit(level, text); });
}

}  // namespace

void SetLogReceiver(LogReceiver receiver) noexcept {
  NoThrow([&] { Sink().Set(std::move(receiver)); });
}

void LogDebug(std::string_view text) noexcept { Emit(LogLevel::kDebug, text); }
void LogInfo(std::string_view text) noexcept { Emit(LogLevel::kInfo, text); }
void LogWarning(std::string_view text) noexcept { Emit(LogLevel::kWarning, text); }
void LogError(std::string_view text) noexcept { Emit(LogLevel::kError, text); }

}  // namespace halvern
