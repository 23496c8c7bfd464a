// The exports that libhalvern.so must have, and nothing else.
#pragma once

#include <set>
#include <string>

namespace halvern::test {

inline const std::set<std::string>& ExpectedExports() {
  static const std::set<std::string> names = {
      // Life cycle and settings.
      "HvCreate", "HvDestroy", "HvGetVersion", "HvFreeString", "HvSetApiUrl", "HvSetApiToken",
      "HvSetOnLogEvent",
      // Web protection.
      "HvEnableWebProtection", "HvDisableWebProtection", "HvWebProtectionStart",
      "HvWebProtectionStop", "HvWebProtectionDriverInstall", "HvWebProtectionDriverIsInstalled",
      "HvWebProtectionDriverIsRunning", "HvWebProtectionDriverStart", "HvWebProtectionDriverStop",
      "HvWebProtectionDriverUninstall",
  };
  return names;
}

}  // namespace halvern::test
