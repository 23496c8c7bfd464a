// The web-protection engine's two log callbacks: they turn the engine's lines
// into lines of the library's log.
//
// Thread safety: called on the engine's threads at any time after
// LibSkelder_Init, also while an export holds ApiMutex. They touch no state
// of web protection, take no lock of their own and let no exception out.
#pragma once

#include <cstdint>

namespace halvern {

// "Skelder. <message>" trimmed at both ends; level 0 debug, 1 info, 2
// warning, anything else error. A null message reads as empty.
void OnSkelderLog(uint32_t level, const char* message) noexcept;

// "Skelder INIT. [<code>] <message>" trimmed at both ends, at the info level
// whatever the code. A null message reads as empty.
void OnSkelderInitLog(int32_t code, const char* message) noexcept;

}  // namespace halvern
