#include "web_protection/service_control.h"

#include <chrono>
#include <string>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "interface/result_codes.h"
#include "platform/service_manager.h"
#include "platform/utf.h"

namespace halvern {

Mutex ServiceControlMutex;

namespace {

constexpr int kDeleteChecks = 100;
constexpr std::chrono::milliseconds kDeleteCheckInterval{20};

static_assert(sizeof(SmServiceStatusProcess) == 36, "the status record is 36 bytes");

// Runs an operation's body and turns any exception (memory, a lock that
// cannot be taken) into HV_FAILED.
template <typename Body>
int32_t Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return HV_FAILED;
  }
}

ServiceHandle OpenManager() {
  return ServiceHandle(SmOpenManager(nullptr, nullptr, SM_MANAGER_ALL_ACCESS));
}

ServiceHandle OpenService(const ServiceHandle& manager, const std::u16string& name, uint32_t access) {
  return ServiceHandle(SmOpenService(manager.get(), name.c_str(), access));
}

// The code for a service that did not open, told apart by the last error.
int32_t NotOpened() {
  return SmGetLastError() == SM_ERROR_SERVICE_DOES_NOT_EXIST ? HV_SERVICE_MISSING
                                                             : HV_SERVICE_NOT_OPENED;
}

bool IsRegularFile(const boost::filesystem::path& path) {
  boost::system::error_code ec;
  const boost::filesystem::file_status status = boost::filesystem::status(path, ec);
  return !ec && status.type() == boost::filesystem::regular_file;
}

}  // namespace

// The three inner operations run under the caller's hold of the mutex.

int32_t ServiceControl::Exists(std::string_view name) noexcept try {
  ServiceHandle manager = OpenManager();
  if (!manager) return HV_MANAGER_NOT_OPENED;
  ServiceHandle service = OpenService(manager, platform::Utf8ToUtf16(name), SM_SERVICE_QUERY_CONFIG);
  return service ? HV_OK : HV_SERVICE_MISSING;
} catch (...) {
  return HV_FAILED;
}

int32_t ServiceControl::Stop(std::string_view name) noexcept try {
  ServiceHandle manager = OpenManager();
  if (!manager) return HV_MANAGER_NOT_OPENED;
  ServiceHandle service = OpenService(manager, platform::Utf8ToUtf16(name), SM_SERVICE_ALL_ACCESS);
  if (!service) return NotOpened();
  SmServiceStatus status{};
  if (SmControlService(service.get(), SM_CONTROL_STOP, &status)) return HV_OK;
  return SmGetLastError() == SM_ERROR_SERVICE_NOT_ACTIVE ? HV_OK : HV_SERVICE_NOT_STOPPED;
} catch (...) {
  return HV_FAILED;
}

int32_t ServiceControl::Delete(std::string_view name) noexcept try {
  ServiceHandle manager = OpenManager();
  if (!manager) return HV_MANAGER_NOT_OPENED;
  ServiceHandle service = OpenService(manager, platform::Utf8ToUtf16(name), SM_SERVICE_ALL_ACCESS);
  if (!service) return HV_OK;
  if (!SmDeleteService(service.get())) return HV_SERVICE_NOT_DELETED;
  service.Reset();  // the service can go only once no handle of ours holds it
  for (int check = 0; check < kDeleteChecks; ++check) {
    if (Exists(name) != HV_OK) return HV_OK;
    std::this_thread::sleep_for(kDeleteCheckInterval);
  }
  return HV_SERVICE_NOT_DELETED;
} catch (...) {
  return HV_FAILED;
}

int32_t ServiceControl::InstallKernelDriver(std::string_view name,
                                            const boost::filesystem::path& driver_file) noexcept {
  return Guarded([&]() -> int32_t {
    if (!IsRegularFile(driver_file)) return HV_DRIVER_FILE_MISSING;
    MutexLock lock(&ServiceControlMutex);
    Stop(name);
    Delete(name);
    ServiceHandle manager = OpenManager();
    if (!manager) return HV_MANAGER_NOT_OPENED;
    const std::u16string wide = platform::Utf8ToUtf16(name);
    const std::u16string image = platform::Utf8ToUtf16(driver_file.string());
    ServiceHandle created(SmCreateService(manager.get(), wide.c_str(), wide.c_str(),
                                          SM_SERVICE_ALL_ACCESS, SM_KERNEL_DRIVER, SM_DEMAND_START,
                                          SM_ERROR_CONTROL_NORMAL, image.c_str(), nullptr, nullptr,
                                          nullptr, nullptr));
    return created ? HV_OK : HV_SERVICE_MISSING;
  });
}

int32_t ServiceControl::IsInstalled(std::string_view name) noexcept {
  return Guarded([&]() -> int32_t {
    MutexLock lock(&ServiceControlMutex);
    return Exists(name);
  });
}

int32_t ServiceControl::IsRunning(std::string_view name) noexcept {
  return Guarded([&]() -> int32_t {
    MutexLock lock(&ServiceControlMutex);
    ServiceHandle manager = OpenManager();
    if (!manager) return HV_MANAGER_NOT_OPENED;
    ServiceHandle service = OpenService(manager, platform::Utf8ToUtf16(name), SM_SERVICE_ALL_ACCESS);
    if (!service) return HV_SERVICE_NOT_RUNNING;
    SmServiceStatusProcess status{};
    uint32_t needed = 0;
    const bool read = SmQueryServiceStatus(service.get(), SM_STATUS_PROCESS_INFO, &status,
                                           sizeof status, &needed);
    return read && status.current_state == SM_STATE_RUNNING ? HV_OK : HV_SERVICE_NOT_RUNNING;
  });
}

int32_t ServiceControl::Start(std::string_view name) noexcept {
  return Guarded([&]() -> int32_t {
    MutexLock lock(&ServiceControlMutex);
    ServiceHandle manager = OpenManager();
    if (!manager) return HV_MANAGER_NOT_OPENED;
    ServiceHandle service = OpenService(manager, platform::Utf8ToUtf16(name), SM_SERVICE_ALL_ACCESS);
    if (!service) return NotOpened();
    if (SmStartService(service.get(), 0, nullptr)) return HV_OK;
    return SmGetLastError() == SM_ERROR_SERVICE_ALREADY_RUNNING ? HV_OK : HV_SERVICE_NOT_STARTED;
  });
}

int32_t ServiceControl::StopLocked(std::string_view name) noexcept {
  return Guarded([&]() -> int32_t {
    MutexLock lock(&ServiceControlMutex);
    return Stop(name);
  });
}

int32_t ServiceControl::Uninstall(std::string_view name) noexcept {
  return Guarded([&]() -> int32_t {
    MutexLock lock(&ServiceControlMutex);
    Stop(name);
    return Delete(name);
  });
}

}  // namespace halvern
