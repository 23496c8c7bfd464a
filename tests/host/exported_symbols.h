// The exports that libhalvern.so must have, and nothing else: the 38 of
// halvern.h, grouped as the header groups them.
#pragma once

#include <set>
#include <string>

namespace halvern::test {

inline const std::set<std::string>& ExpectedExports() {
  static const std::set<std::string> names = {
      // Life cycle.
      "HvCreate", "HvDestroy", "HvGetVersion", "HvFreeString",
      // Settings.
      "HvSetApiUrl", "HvSetApiToken", "HvSetOnLogEvent", "HvSetOnTokenErrorEvent",
      // File protection.
      "HvEnableFileProtection", "HvDisableFileProtection", "HvStartFileProtection",
      "HvStopFileProtection", "HvSetOnFileDownloadedEvent", "HvSetOnScanStartEvent",
      "HvSetOnScanEndEvent", "HvSetOnScanCancelEvent", "HvSetOnMalwareDetectedEvent",
      "HvCancelFileScan", "HvAllowFileUpload",
      // Machine-learning model.
      "HvEnableMlModel", "HvDisableMlModel", "HvIsMlModelLoaded",
      // Quarantine.
      "HvListQuarantinedFiles", "HvUnquarantineFile",
      // Scan history.
      "HvFileProtectionDatabaseQuery", "HvFileProtectionDatabaseDelete",
      // Filesystem driver.
      "HvInstallFilesystemDriver", "HvUninstallFilesystemDriver",
      // Web protection.
      "HvEnableWebProtection", "HvDisableWebProtection", "HvWebProtectionStart",
      "HvWebProtectionStop", "HvWebProtectionDriverInstall", "HvWebProtectionDriverIsInstalled",
      "HvWebProtectionDriverIsRunning", "HvWebProtectionDriverStart", "HvWebProtectionDriverStop",
      "HvWebProtectionDriverUninstall",
  };
  return names;
}

}  // namespace halvern::test
