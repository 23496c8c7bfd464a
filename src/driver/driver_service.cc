// The minifilter service's queries, start, stop and removal.
#include "driver/driver_service.h"

#include <string>

#include "common/service_calls.h"
#include "driver/driver_registry.h"
#include "driver/driver_service_lock.h"
#include "platform/utf.h"

namespace halvern {
namespace {

static_assert(sizeof(SmServiceStatusProcess) == 36, "the status record is 36 bytes");

// A service that does not open answers this code, whatever the reason.
auto Always(int32_t code) {
  return [code]() noexcept { return code; };
}

// Opens the manager and the service with `access` and answers what `call`
// makes of the service: 205 when the manager does not open, `not_opened()`
// when the service does not. Both handles close before it returns.
template <typename NotOpened, typename Call>
int32_t OnService(std::string_view name, uint32_t access, NotOpened not_opened, Call call) {
  ServiceHandle manager = OpenServiceManager();
  if (!manager) return kManagerNotOpened;
  ServiceHandle service = OpenNamedService(manager, name, access);
  if (!service) return not_opened();
  return call(service.get());
}

// Every instance value's key opens and holds the value.
bool HasInstanceValues(std::string_view name) {
  for (const RegistryValue& value : InstanceValues(platform::Utf8ToUtf16(name), u"")) {
    if (!HasRegistryValue(value.key, value.name)) return false;
  }
  return true;
}

bool IsRunningNow(SmHandle service) {
  SmServiceStatusProcess status{};
  uint32_t needed = 0;
  return SmQueryServiceStatus(service, SM_STATUS_PROCESS_INFO, &status, sizeof status, &needed) &&
         status.current_state == SM_STATE_RUNNING;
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
      return IsRunningNow(service) ? kOk : kServiceNotRunning;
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
