// The minifilter driver's service, installed and removed for the host.
#include "common/no_throw.h"
#include "common/result_codes.h"
#include "driver/driver_service.h"
#include "file_protection/file_protection.h"

namespace halvern {
namespace {

// The driver's image, which lies in the library directory.
constexpr char kDriverFileName[] = "corvane.sys";

}  // namespace

int32_t FileProtection::InstallFilesystemDriver() noexcept {
  return NoThrow<int32_t>(kFailed, [&] {
    return DriverService::Install(config_.driver_service_name, config_.driver_altitude,
                                  config_.settings.library_dir / kDriverFileName);
  });
}

int32_t FileProtection::UninstallFilesystemDriver() noexcept {
  return DriverService::Uninstall(config_.driver_service_name);
}

}  // namespace halvern
