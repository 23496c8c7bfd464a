// Runs a DriverService operation's body under DriverMutex; any exception
// (memory, a lock that cannot be taken) answers 1. Host threads.
#pragma once

#include <cstdint>

#include "common/no_throw.h"
#include "common/result_codes.h"
#include "driver/driver_mutex.h"

namespace halvern {

template <typename Body>
int32_t UnderDriverLock(Body&& body) noexcept {
  return NoThrow<int32_t>(kFailed, [&]() -> int32_t {
    MutexLock lock(&DriverMutex);
    return body();
  });
}

}  // namespace halvern
