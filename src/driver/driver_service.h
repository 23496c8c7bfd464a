// DriverService: the minifilter driver's service, one named file-system
// driver service in the service control manager with the instance values
// that the filter manager reads under its registry key. The operations are
// stateless: each opens the manager and the service afresh, closes every
// handle and key on every path and reports only a result code (the services
// family); none logs or throws. A failure that is no result of the manager
// (memory, a lock) answers 1.
//
// Thread safety: the operations without the suffix take DriverMutex (after
// ApiMutex); DeleteLocked requires it held. Host threads.
#pragma once

#include <cstdint>
#include <string_view>

#include <boost/filesystem/path.hpp>

#include "driver/driver_mutex.h"

namespace halvern {

class DriverService {
 public:
  DriverService() = delete;

  // Names and the altitude are UTF-8; an invalid sequence becomes U+FFFD.

  // Deletes a service of that name left from before (code not looked at, no
  // stop control sent), creates the service as an on-demand file-system
  // driver with that image, then writes its four instance values. 0; 200 the
  // driver file is not an existing regular file (tested first, without the
  // lock: nothing else happens); 205 the manager does not open; 204 the
  // service is not created; 210 a value is not written: the new service is
  // deleted again, the values written before stay (the manager removes them
  // with the service's key once it is gone). An old service that was deleted
  // is not restored on failure.
  static int32_t Install(std::string_view name, std::string_view altitude,
                         const boost::filesystem::path& driver_file) noexcept
      LOCKS_EXCLUDED(DriverMutex);

  // 0 the service opens for configuration queries and all four values
  // exist (their types and data are not read); 204 it does not open,
  // whatever the reason, or a value or its key is missing; 205.
  static int32_t IsInstalled(std::string_view name) noexcept LOCKS_EXCLUDED(DriverMutex);

  // 0 running; 203 in any other state (pending ones included) or the status
  // is not readable; 206 the service does not open, also when it does not
  // exist; 205.
  static int32_t IsRunning(std::string_view name) noexcept LOCKS_EXCLUDED(DriverMutex);

  // 0 the start is accepted; 207 it is refused, also when the service already
  // runs; 204 the service does not exist; 206 it does not open for another
  // reason; 205. Does not wait for the running state.
  static int32_t Start(std::string_view name) noexcept LOCKS_EXCLUDED(DriverMutex);

  // 0 the stop control is accepted; 208 it is refused, also when the service
  // is not running; 204, 206 and 205 as for Start. Does not wait for the stop.
  static int32_t Stop(std::string_view name) noexcept LOCKS_EXCLUDED(DriverMutex);

  // 0 the service is marked for deletion; 209 the deletion is refused; 204
  // the service does not open, whatever the reason; 205. Does not wait for
  // the service to go.
  static int32_t DeleteLocked(std::string_view name) noexcept
      EXCLUSIVE_LOCKS_REQUIRED(DriverMutex);

  // The code of DeleteLocked; no stop control is sent first.
  static int32_t Uninstall(std::string_view name) noexcept LOCKS_EXCLUDED(DriverMutex);
};

}  // namespace halvern
