// The host's log callback as the receiver of the library's log sink.
#pragma once

#include "halvern.h"

namespace halvern {

// Installs (non-null) or clears (null) the host's callback: every line then
// reaches it with its level and exactly its bytes. Once this has returned, no
// call of the previous callback begins; it waits for calls in progress.
// Any thread; never throws.
void SetLogger(HvOnLogEvent callback) noexcept;

}  // namespace halvern
