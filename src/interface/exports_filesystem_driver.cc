// The exports that install and remove the minifilter driver's service under
// the file-protection object's service name. They need the object (3, 4),
// not a started file protection.
#include "halvern.h"
#include "interface/preconditions.h"

using namespace halvern;

extern "C" {

HV_EXPORT int32_t HvInstallFilesystemDriver(void) {
  return WithFileProtection(Needs::kObject,
                            [](FileProtection& object) { return object.InstallFilesystemDriver(); });
}

HV_EXPORT int32_t HvUninstallFilesystemDriver(void) {
  return WithFileProtection(Needs::kObject, [](FileProtection& object) {
    return object.UninstallFilesystemDriver();
  });
}

}  // extern "C"
