/*
 * Builds a FileProtection object over a temporary directory tree, drives it through install, start
 * and stop, and reads back what the simulated parts saw. Those parts keep their state beyond a
 * single object, so SetUp resets them before the object exists and TearDown does so after a last
 * stop. StartAfresh makes a smaller reset between the rows of a table and leaves the engine's log
 * running on.
 */
#include "file_protection/start_stop_fixture.h"

#include <sstream>

#include <boost/filesystem/operations.hpp>

#include "common/data_dir_names.h"
#include "common/result_codes.h"
#include "corvane_control.h"
#include "drovix_control.h"
#include "driver/recorder.h"
#include "file_protection/client_call_probe.h"
#include "file_protection/pending_scan_entries.h"
#include "interface/instance.h"
#include "platform/directory_security.h"
#include "scanner/pending_scans.h"
#include "scanner/scanner.h"
#include "service_manager_control.h"

namespace halvern::test {

namespace fs = boost::filesystem;

void StartStopTest::SetUp() {
  SmControlReset();
  CorvaneStandin_Reset();
  DrovixStandin_Reset();
  ClearClientCalls();
  const fs::path data_dir = temp_ / "data";
  fs::create_directories(data_dir / kProtectedDirName);
  ASSERT_TRUE(platform::RestrictDirectoryToOwner(data_dir / kProtectedDirName));
  const fs::path library_dir = temp_ / "lib";
  fs::create_directory(library_dir);
  WriteFile(library_dir / "corvane.sys", "driver image");
  config_ = FileProtectionConfig(
      EngineSettings{data_dir, library_dir, "https://api.example", "token"});
  config_.quarantine_dir = temp_ / "quarantine";
  config_.driver_service_name = kService;
  config_.driver_altitude = "320000";
  protection_ = std::make_shared<FileProtection>(config_);
}

void StartStopTest::TearDown() {
  // Comes before the resets, while the manager still knows the service and the client its
  // connection. The answer is ignored, since a test may have stopped the object already.
  Stop();
  CorvaneStandin_Reset();
  DrovixStandin_Reset();
  SmControlReset();
  protection_.reset();
  PendingScans::Instance().Destroy();
  PendingScanEntries::Instance().Destroy();
  TokenErrorLatch.store(0);
}

int32_t StartStopTest::Start() {
  MutexLock api(&ApiMutex);
  return protection_->Start();
}

int32_t StartStopTest::Stop() {
  MutexLock api(&ApiMutex);
  return protection_->Stop();
}

void StartStopTest::InstallService() {
  MutexLock api(&ApiMutex);
  ASSERT_EQ(protection_->InstallFilesystemDriver(), kOk);
}

void StartStopTest::InstallRunningService() {
  InstallService();
  // Writes the state directly, so the manager's log gains no StartService line that a test could
  // mistake for the object's own.
  ASSERT_TRUE(SmControlSetState(kWideService, SM_STATE_RUNNING));
}

void StartStopTest::StartAfresh() {
  SmControlReset();
  CorvaneStandin_Reset();
  InstallRunningService();
  ASSERT_EQ(Start(), kOk);
}

bool StartStopTest::ServiceRunning() const {
  SmServiceRecord record;
  // A service that is not installed counts as not running.
  return SmControlGetService(kWideService, &record) && record.state == SM_STATE_RUNNING;
}

bool StartStopTest::ClientConnected() {
  // The line reaches the library's log sink, where no receiver is set.
  return CorvaneStandin_DeliverLog(0, u"probe") == 0;
}

std::vector<std::string> StartStopTest::ClientLog() {
  std::istringstream lines(TakeText(CorvaneStandin_CallLog()));
  std::vector<std::string> calls;
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

bool StartStopTest::FullyStopped() const {
  // The fixture's own pointer is the one owner; a callback still holding the object would raise
  // the count to 2 or more.
  return !protection_->HasIndex() && !protection_->HasDatabase() && !Scanner::IsInitialized() &&
         !ClientConnected() && protection_.use_count() == 1;
}

}  // namespace halvern::test
