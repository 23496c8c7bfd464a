// DriverMutex: serialises the minifilter's service operations with the
// connection and disconnection of its client. Taken only on host threads,
// inside ApiMutex and never together with ServiceControlMutex or
// FileProtectionInstanceMutex; the client's callbacks never take it.
#pragma once

#include "platform/mutex.h"

namespace halvern {

extern Mutex DriverMutex;

}  // namespace halvern
