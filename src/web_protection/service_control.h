// ServiceControl: the network driver's service, one named kernel-driver
// service in the service control manager. The operations are stateless: each
// opens the manager and the service afresh, closes every handle on every path
// and reports only a result code (the services family); none logs or throws.
// A failure that is no result of the manager (memory, a lock) answers 1.
//
// Thread safety, host threads: InstallKernelDriver, IsInstalled, IsRunning,
// Start, StopLocked and Uninstall take ServiceControlMutex themselves (after
// ApiMutex, never together with the minifilter's DriverMutex); Exists, Stop
// and Delete take no lock and require it held by their caller. Mind that
// StopLocked is the one that takes the lock, against the usual meaning of the
// suffix: it is the locking form of Stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include <boost/filesystem/path.hpp>

#include "platform/mutex.h"

namespace halvern {

// Serialises the operations on the network driver's service.
extern Mutex ServiceControlMutex;

class ServiceControl {
 public:
  // 0 the service opens for configuration queries; 204 it does not, whatever
  // the reason; 205 the manager does not open.
  static int32_t Exists(std::string_view name) noexcept
      EXCLUSIVE_LOCKS_REQUIRED(ServiceControlMutex);

  // 0 the stop control is accepted, or the service is not active; 204 the
  // service does not exist; 206 it does not open for another reason; 208 the
  // control is refused otherwise; 205. Does not wait for the stop.
  static int32_t Stop(std::string_view name) noexcept
      EXCLUSIVE_LOCKS_REQUIRED(ServiceControlMutex);

  // 0 the service is gone, or does not open at all; 209 the deletion is
  // refused, or the service is still listed after 100 checks; 205. The
  // service is checked at once after the deletion, and each check that
  // still finds it is followed by a pause of 20 ms. The manager handle stays
  // open until the end of the wait; the service handle closes before it, so
  // that the service can go.
  static int32_t Delete(std::string_view name) noexcept
      EXCLUSIVE_LOCKS_REQUIRED(ServiceControlMutex);

  // The pause after a check of a deletion's wait: a plain sleep of the
  // calling thread, unless a test has put `pause` in its place (null puts the
  // sleep back). Throws std::system_error when the lock cannot be taken.
  using Pause = void (*)(std::chrono::milliseconds);
  static void SetDeletePause(Pause pause) LOCKS_EXCLUDED(ServiceControlMutex);

  // Stops and deletes a service of that name (results not looked at), then
  // creates it as an on-demand kernel driver with that image. 0; 200 the
  // driver file is not an existing regular file (tested first, nothing else
  // happens); 204 the service is not created; 205. An old service that was
  // removed is not restored on failure.
  static int32_t InstallKernelDriver(std::string_view name,
                                     const boost::filesystem::path& driver_file) noexcept
      LOCKS_EXCLUDED(ServiceControlMutex);

  // The code of Exists.
  static int32_t IsInstalled(std::string_view name) noexcept LOCKS_EXCLUDED(ServiceControlMutex);

  // 0 running; 203 in any other state, status not readable, or the service
  // does not open (also when it does not exist); 205.
  static int32_t IsRunning(std::string_view name) noexcept LOCKS_EXCLUDED(ServiceControlMutex);

  // 0 the start is accepted, or the service already runs; 204 the service
  // does not exist; 206 it does not open for another reason; 207 the start is
  // refused otherwise; 205. Does not wait for the running state.
  static int32_t Start(std::string_view name) noexcept LOCKS_EXCLUDED(ServiceControlMutex);

  // Takes the lock, then the code of Stop.
  static int32_t StopLocked(std::string_view name) noexcept LOCKS_EXCLUDED(ServiceControlMutex);

  // Stop (code not looked at), then the code of Delete.
  static int32_t Uninstall(std::string_view name) noexcept LOCKS_EXCLUDED(ServiceControlMutex);
};

}  // namespace halvern
