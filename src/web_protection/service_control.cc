#include "web_protection/service_control.h"

#include <chrono>
#include <string>
#include <thread>

#include "common/no_throw.h"
#include "common/result_codes.h"
#include "common/service_calls.h"
#include "platform/utf.h"

namespace halvern {

Mutex ServiceControlMutex;

namespace {

constexpr int kDeleteChecks = 100;
constexpr std::chrono::milliseconds kDeleteCheckInterval{20};

void Sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

ServiceControl::Pause delete_pause GUARDED_BY(ServiceControlMutex) = &Sleep;

// Runs an operation under ServiceControlMutex; any exception answers 1.
template <typename Body>
int32_t UnderServiceLock(Body&& body) noexcept {
  return NoThrow<int32_t>(kFailed, [&]() -> int32_t {
    MutexLock lock(&ServiceControlMutex);
    return body();
  });
}

}  // namespace

int32_t ServiceControl::Exists(std::string_view name) noexcept {
  return NoThrow<int32_t>(kFailed, [&] {
    return OnService(name, SM_SERVICE_QUERY_CONFIG, Always(kServiceMissing),
                     [](SmHandle) { return kOk; });
  });
}

int32_t ServiceControl::Stop(std::string_view name) noexcept {
  return NoThrow<int32_t>(kFailed, [&] {
    return OnService(name, SM_SERVICE_ALL_ACCESS, ServiceNotOpenedCode, [](SmHandle service) {
      SmServiceStatus status{};
      if (SmControlService(service, SM_CONTROL_STOP, &status)) return kOk;
      return SmGetLastError() == SM_ERROR_SERVICE_NOT_ACTIVE ? kOk : kServiceNotStopped;
    });
  });
}

int32_t ServiceControl::Delete(std::string_view name) noexcept {
  return NoThrow<int32_t>(kFailed, [&]() -> int32_t {
    ServiceControlMutex.AssertHeld();  // held by this function's caller
    const ServiceHandle manager = OpenServiceManager();
    if (!manager) return kManagerNotOpened;
    {
      const ServiceHandle service = OpenNamedService(manager, name, SM_SERVICE_ALL_ACCESS);
      if (!service) return kOk;  // it does not open at all: nothing to delete
      if (!SmDeleteService(service.get())) return kServiceNotDeleted;
    }  // closed now: the service can go only once no handle holds it
    for (int check = 0; check < kDeleteChecks; ++check) {
      if (Exists(name) != kOk) return kOk;
      delete_pause(kDeleteCheckInterval);
    }
    return kServiceNotDeleted;
  });
}

void ServiceControl::SetDeletePause(Pause pause) {
  MutexLock lock(&ServiceControlMutex);
  delete_pause = pause != nullptr ? pause : &Sleep;
}

int32_t ServiceControl::InstallKernelDriver(std::string_view name,
                                            const boost::filesystem::path& driver_file) noexcept {
  if (!IsExistingRegularFile(driver_file)) return kDriverFileMissing;
  return UnderServiceLock([&]() EXCLUSIVE_LOCKS_REQUIRED(ServiceControlMutex) -> int32_t {
    Stop(name);
    Delete(name);
    ServiceHandle manager = OpenServiceManager();
    if (!manager) return kManagerNotOpened;
    const std::u16string wide = platform::Utf8ToUtf16(name);
    const std::u16string image = platform::Utf8ToUtf16(driver_file.string());
    ServiceHandle created(SmCreateService(manager.get(), wide.c_str(), wide.c_str(),
                                          SM_SERVICE_ALL_ACCESS, SM_KERNEL_DRIVER, SM_DEMAND_START,
                                          SM_ERROR_CONTROL_NORMAL, image.c_str(), nullptr, nullptr,
                                          nullptr, nullptr));
    return created ? kOk : kServiceMissing;
  });
}

int32_t ServiceControl::IsInstalled(std::string_view name) noexcept {
  return UnderServiceLock(
      [&]() EXCLUSIVE_LOCKS_REQUIRED(ServiceControlMutex) { return Exists(name); });
}

int32_t ServiceControl::IsRunning(std::string_view name) noexcept {
  return UnderServiceLock([&] {
    return OnService(name, SM_SERVICE_ALL_ACCESS, Always(kServiceNotRunning), [](SmHandle service) {
      return IsServiceRunning(service) ? kOk : kServiceNotRunning;
    });
  });
}

int32_t ServiceControl::Start(std::string_view name) noexcept {
  return UnderServiceLock([&] {
    return OnService(name, SM_SERVICE_ALL_ACCESS, ServiceNotOpenedCode, [](SmHandle service) {
      if (SmStartService(service, 0, nullptr)) return kOk;
      return SmGetLastError() == SM_ERROR_SERVICE_ALREADY_RUNNING ? kOk : kServiceNotStarted;
    });
  });
}

int32_t ServiceControl::StopLocked(std::string_view name) noexcept {
  return UnderServiceLock(
      [&]() EXCLUSIVE_LOCKS_REQUIRED(ServiceControlMutex) { return Stop(name); });
}

int32_t ServiceControl::Uninstall(std::string_view name) noexcept {
  return UnderServiceLock([&]() EXCLUSIVE_LOCKS_REQUIRED(ServiceControlMutex) {
    Stop(name);
    return Delete(name);
  });
}

}  // namespace halvern
