#include "interface/version.h"

namespace halvern {

void FillVersion(HvVersion* version) noexcept {
  if (version == nullptr) return;
  version->library = "0.11.1";
  version->scanning_engine = "0.15.0";
  version->web_protection_engine = "2.21.1";
  version->driver_client = "3.23.0";
  version->filter_driver = "2.4.1.0";
}

}  // namespace halvern
