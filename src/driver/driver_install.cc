// The minifilter service's installation: the service record, then its
// instance values, with the service deleted again when a value is not written.
#include <string>
#include <vector>

#include "common/service_calls.h"
#include "driver/driver_registry.h"
#include "driver/driver_service.h"
#include "driver/driver_service_lock.h"
#include "platform/path.h"
#include "platform/utf.h"

namespace halvern {
namespace {

constexpr char16_t kLoadOrderGroup[] = u"FSFilter Anti-Virus";
// A list of texts ended by two NULs: the literal's own NUL is the second.
constexpr char16_t kDependencies[] = u"FltMgr\0";
static_assert(sizeof kDependencies / sizeof kDependencies[0] == 8, "FltMgr, then two NULs");

// Creates the service and closes its new handle at once. 0, 205 or 204.
int32_t CreateDriverService(const std::u16string& name, const std::u16string& image) {
  ServiceHandle manager = OpenServiceManager();
  if (!manager) return kManagerNotOpened;
  ServiceHandle created(SmCreateService(
      manager.get(), name.c_str(), name.c_str(), SM_SERVICE_ALL_ACCESS, SM_FILE_SYSTEM_DRIVER,
      SM_DEMAND_START, SM_ERROR_CONTROL_NORMAL, image.c_str(), kLoadOrderGroup, kDependencies,
      nullptr, nullptr));
  return created ? kOk : kServiceMissing;
}

// Writes the values in order and stops at the first that is not written.
bool WriteAll(const std::vector<RegistryValue>& values) {
  for (const RegistryValue& value : values) {
    if (!WriteRegistryValue(value)) return false;
  }
  return true;
}

}  // namespace

int32_t DriverService::Install(std::string_view name, std::string_view altitude,
                               const boost::filesystem::path& driver_file) noexcept {
  if (!IsExistingRegularFile(driver_file)) return kDriverFileMissing;
  return UnderDriverLock([&]() EXCLUSIVE_LOCKS_REQUIRED(DriverMutex) -> int32_t {
    const std::u16string wide_name = platform::Utf8ToUtf16(name);
    const std::u16string image = platform::Utf8ToUtf16(platform::PathToUtf8(driver_file));
    const std::vector<RegistryValue> values =
        InstanceValues(wide_name, platform::Utf8ToUtf16(altitude));
    DeleteLocked(name);
    const int32_t created = CreateDriverService(wide_name, image);
    if (created != kOk) return created;
    if (WriteAll(values)) return kOk;
    DeleteLocked(name);
    return kRegistryNotWritten;
  });
}

}  // namespace halvern
