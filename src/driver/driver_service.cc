// The minifilter service's queries, start, stop and removal.
#include "driver/driver_service.h"

#include <string>

#include "common/service_calls.h"
#include "driver/driver_registry.h"
#include "driver/driver_service_lock.h"
#include "platform/utf.h"

namespace halvern {
namespace {

// Every instance value's key opens and holds the value.
bool HasInstanceValues(std::string_view name) {
  for (const RegistryValue& value : InstanceValues(platform::Utf8ToUtf16(name), u"")) {
    if (!HasRegistryValue(value.key, value.name)) return false;
  }
  return true;
}

}  // namespace

int32_t DriverService::IsInstalled(std::string_view name) noexcept {
  return UnderDriverLock([&] {
    return OnService(name, SM_SERVICE_QUERY_CONFIG, Always(kServiceMissing), [&](SmHandle) {
      return HasInstanceValues(name) ? kOk : kServiceMissing;
    });
  });
}

int32_t DriverService::IsRunning(std::string_view name) noexcept {
  return UnderDriverLock([&] {
    return OnService(name, SM_SERVICE_QUERY_STATUS, Always(kServiceNotOpened), [](SmHandle service) {
      return IsServiceRunning(service) ? kOk : kServiceNotRunning;
    });
  });
}

int32_t DriverService::Start(std::string_view name) noexcept {
  return UnderDriverLock([&] {
    return OnService(name, SM_SERVICE_ALL_ACCESS, ServiceNotOpenedCode, [](SmHandle service) {
      return SmStartService(service, 0, nullptr) ? kOk : kServiceNotStarted;
    });
  });
}

int32_t DriverService::Stop(std::string_view name) noexcept {
  return UnderDriverLock([&] {
    return OnService(name, SM_SERVICE_ALL_ACCESS, ServiceNotOpenedCode, [](SmHandle service) {
      SmServiceStatus status{};
      return SmControlService(service, SM_CONTROL_STOP, &status) ? kOk : kServiceNotStopped;
    });
  });
}

int32_t DriverService::DeleteLocked(std::string_view name) noexcept {
  return NoThrow<int32_t>(kFailed, [&] {
    return OnService(name, SM_SERVICE_ALL_ACCESS, Always(kServiceMissing), [](SmHandle service) {
      return SmDeleteService(service) ? kOk : kServiceNotDeleted;
    });
  });
}

int32_t DriverService::Uninstall(std::string_view name) noexcept {
  return UnderDriverLock(
      [&]() EXCLUSIVE_LOCKS_REQUIRED(DriverMutex) { return DeleteLocked(name); });
}

}  // namespace halvern
