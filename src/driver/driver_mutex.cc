#include "driver/driver_mutex.h"

namespace halvern {

Mutex DriverMutex;

}  // namespace halvern
