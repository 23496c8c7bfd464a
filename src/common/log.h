// The log sink: one process-wide callback that the host installs. The library
// writes no log of its own; while no callback is installed, lines are lost.
//
// Thread safety: every function here is safe for concurrent use from any
// thread, also while other locks of the library are held. A line reaches the
// old callback, the new one, or none while a replacement is under way; once
// SetLogger has returned, no call of the previous callback begins.
#pragma once

#include <string_view>

#include "halvern.h"

namespace halvern {

// Installs (non-null) or clears (null) the host's callback.
void SetLogger(HvOnLogEvent callback) noexcept;

// Hand the text, unchanged and whole (length counts every byte), to the
// callback at level 0, 1, 2 or 3 on the calling thread.
void LogDebug(std::string_view text) noexcept;
void LogInfo(std::string_view text) noexcept;
void LogWarning(std::string_view text) noexcept;
void LogError(std::string_view text) noexcept;

}  // namespace halvern
