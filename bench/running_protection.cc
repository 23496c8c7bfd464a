#include "running_protection.h"

#include <limits>

#include <boost/filesystem/operations.hpp>

#include "common/data_dir_names.h"
#include "common/result_codes.h"
#include "corvane_control.h"
#include "drovix_control.h"
#include "interface/instance.h"
#include "platform/directory_security.h"
#include "service_manager_control.h"

namespace halvern::bench {
namespace {

namespace fs = boost::filesystem;

constexpr char kService[] = "corvane";
constexpr char16_t kWideService[] = u"corvane";

void ResetStandIns() {
  CorvaneStandin_Reset();
  DrovixStandin_Reset();
  SmControlReset();
}

}  // namespace

RunningFileProtection::RunningFileProtection() {
  ResetStandIns();
  const fs::path data_dir = temp_ / "data";
  fs::create_directories(data_dir / kProtectedDirName);
  const fs::path library_dir = temp_ / "lib";
  fs::create_directory(library_dir);
  // The installation requires a regular file of this name in the library directory, so it is
  // written before InstallAndStart runs.
  test::WriteFile(library_dir / "corvane.sys", "driver image");
  config_ = FileProtectionConfig(
      EngineSettings{data_dir, library_dir, "https://api.example", "token"});
  config_.quarantine_dir = temp_ / "quarantine";
  config_.driver_service_name = kService;
  config_.driver_altitude = "320000";
  protection_ = std::make_shared<FileProtection>(config_);
  // When the directory cannot be restricted, the code is kFailed and neither installation nor
  // start is tried.
  start_code_ = platform::RestrictDirectoryToOwner(data_dir / kProtectedDirName)
                    ? InstallAndStart()
                    : kFailed;
}

RunningFileProtection::~RunningFileProtection() {
  {
    MutexLock api(&ApiMutex);
    protection_->Stop();
  }
  ResetStandIns();
  protection_.reset();
}

fs::path RunningFileProtection::protected_dir() const {
  return config_.settings.data_dir / kProtectedDirName;
}

int32_t RunningFileProtection::HistoryRows() const {
  const std::shared_ptr<ScanHistory> history = protection_->History();
  if (!history) return -1;
  // Zero to the int64 maximum, empty texts and -2 leave time, file, origin and result unfiltered.
  const ScanCount count =
      history->Count(ScanFilter{0, std::numeric_limits<int64_t>::max(), "", "", -2});
  return count.code == kOk ? count.count : -1;
}

// As the exports call them: under ApiMutex.
int32_t RunningFileProtection::InstallAndStart() {
  MutexLock api(&ApiMutex);
  if (const int32_t code = protection_->InstallFilesystemDriver(); code != kOk) return code;
  // The service has to be installed before its state can be set; once it is running, Start need
  // not start it.
  if (!SmControlSetState(kWideService, SM_STATE_RUNNING)) return kFailed;
  return protection_->Start();
}

}  // namespace halvern::bench
