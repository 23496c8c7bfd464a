// The log sink: one process-wide receiver of log lines, which the interface
// connects to the host's callback. The library writes no log of its own;
// while no receiver is installed, lines are lost.
//
// Thread safety: every function here is safe for concurrent use from any
// thread, also while other locks of the library are held. A line reaches the
// old receiver, the new one, or none while a replacement is under way; once
// SetLogReceiver has returned, no call of the previous receiver begins (the
// replacement waits for calls in progress).
#pragma once

#include <functional>
#include <string_view>

namespace halvern {

// The four levels; the numbers are the host's.
enum class LogLevel : int { kDebug = 0, kInfo = 1, kWarning = 2, kError = 3 };

// Receives the level and the whole text (its length counts every byte; the
// text is not NUL-terminated and valid only during the call).
using LogReceiver = std::function<void(LogLevel level, std::string_view text)>;

// Installs a receiver, or clears it with an empty one.
void SetLogReceiver(LogReceiver receiver) noexcept;

// Hand the text, unchanged and whole, to the receiver on the calling thread.
void LogDebug(std::string_view text) noexcept;
void LogInfo(std::string_view text) noexcept;
void LogWarning(std::string_view text) noexcept;
void LogError(std::string_view text) noexcept;

}  // namespace halvern
