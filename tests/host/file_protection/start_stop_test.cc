// Starting and stopping file protection through the exports: each failing
// step of a start, the codes of a stop, and the teardown of HvDestroy while
// file events wait for their scans.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "corvane_control.h"
#include "drovix_control.h"
#include "file_protection/host_fixture.h"
#include "halvern.h"
#include "service_manager_control.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

constexpr uint32_t kAccessDenied = 5;

bool ClientConnected() { return CorvaneStandin_DeliverLog(0, u"probe") == 0; }

class StartStop : public FileProtectionHostTest {
 protected:
  // An instance with its object, the stand-ins as new, between the rows of
  // a table.
  void Afresh() {
    HvDestroy();
    SmControlReset();
    CorvaneStandin_Reset();
    DrovixStandin_Reset();
    ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
    ASSERT_EQ(Enable(), HV_OK);
  }

  // Nothing of a start is left: the scanner closed (and so the exports that
  // need it refused), an engine connection that opened closed again, no
  // client connected (unless its disconnect failed).
  static void ExpectStopped(bool client_connected = false) {
    EXPECT_EQ(HvIsMlModelLoaded(), HV_SCANNER_NOT_OPEN);
    EXPECT_EQ(ClientConnected(), client_connected);
    EXPECT_EQ(DrovixStandin_InFlight(), 0u);
    const std::vector<std::string> calls = EngineCalls();
    const bool opened = std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
      return call.rfind("AV_EnableScanner ", 0) == 0;
    });
    if (opened) {
      EXPECT_EQ(calls.back().rfind("AV_Close ", 0), 0u) << calls.back();
    }
  }
};

TEST_F(StartStop, EachFailingStepOfAStartAnswersItsCodeAndEndsStopped) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // after the object is made
    int32_t code;
  };
  const auto install = [] { ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK); };
  const Case cases[] = {
      {"service not installed", [] {}, HV_SERVICE_MISSING},
      {"engine does not open",
       [&] {
         install();
         DrovixStandin_SetInitAnswer(-1);
       },
       HV_ENGINE_NOT_OPENED},
      {"service does not start",
       [&] {
         install();
         SmControlFail(SM_FAULT_START, kAccessDenied, 1);
       },
       HV_SERVICE_NOT_STARTED},
      {"driver client does not connect",
       [&] {
         install();
         CorvaneStandin_SetInitStatus(-1);
       },
       HV_CLIENT_NOT_CONNECTED},
      {"service manager down, client does not connect",
       [&] {
         install();
         SmControlFail(SM_FAULT_OPEN_MANAGER, kAccessDenied, SM_FAULT_ALWAYS);
         CorvaneStandin_SetInitStatus(-1);
       },
       HV_CLIENT_NOT_CONNECTED},
      {"started already",
       [&] {
         install();
         ASSERT_EQ(HvStartFileProtection(), HV_OK);
       },
       HV_SCANNER_ALREADY_OPEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Afresh());
    ASSERT_NO_FATAL_FAILURE(c.arrange());
    EXPECT_EQ(HvStartFileProtection(), c.code);
    ExpectStopped();
  }
}

TEST_F(StartStop, AServiceManagerThatIsDownLeavesItToTheConnection) {
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
  SmControlFail(SM_FAULT_OPEN_MANAGER, kAccessDenied, SM_FAULT_ALWAYS);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_TRUE(ClientConnected());
  EXPECT_FALSE(ServiceRunning());  // it was never looked at
  // The stop's service query fails too; the client this start connected is
  // disconnected all the same.
  EXPECT_EQ(HvStopFileProtection(), HV_MANAGER_NOT_OPENED);
  ExpectStopped();
}

TEST_F(StartStop, StopAnswersTheFirstFailureAndAlwaysEndsStopped) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // on a started file protection
    int32_t code;
    bool service_running_after;
    bool client_connected_after = false;  // a failed disconnect leaves it
  };
  const Case cases[] = {
      {"all steps succeed", [] {}, HV_OK, false},
      {"the client does not disconnect", [] { CorvaneStandin_SetDisconnectStatus(-1); },
       HV_CLIENT_NOT_DISCONNECTED, false, true},
      {"the service does not stop", [] { SmControlFail(SM_FAULT_STOP, kAccessDenied, 1); },
       HV_SERVICE_NOT_STOPPED, true},
      {"the service stopped meanwhile", [] { SmControlSetState(kWideService, SM_STATE_STOPPED); },
       HV_SERVICE_NOT_RUNNING, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Afresh());
    ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
    ASSERT_EQ(HvStartFileProtection(), HV_OK);
    ASSERT_TRUE(ServiceRunning());
    ASSERT_TRUE(ClientConnected());
    c.arrange();
    EXPECT_EQ(HvStopFileProtection(), c.code);
    EXPECT_EQ(ServiceRunning(), c.service_running_after);
    ExpectStopped(c.client_connected_after);
  }
}

TEST_F(StartStop, StopTwiceAnswersNotRunningTheSecondTime) {
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  EXPECT_EQ(HvStopFileProtection(), HV_OK);
  EXPECT_EQ(HvStopFileProtection(), HV_SERVICE_NOT_RUNNING);
  ExpectStopped();
  // And it starts again.
  EXPECT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_EQ(HvIsMlModelLoaded(), HV_FAILED);
}

TEST_F(StartStop, StopWithoutTheServiceAnswersItCannotBeOpened) {
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  ASSERT_EQ(Enable(), HV_OK);
  EXPECT_EQ(HvStopFileProtection(), HV_SERVICE_NOT_OPENED);
}

TEST_F(StartStop, ADamagedHistoryFileFailsEveryStartWithHistoryUntilItIsRemoved) {
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
  const fs::path history = data_ / "protected" / "file_protection.db";
  WriteFile(history, std::string(4096, 'x'));
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(HvStartFileProtection(), HV_HISTORY_NOT_OPENED);
    ExpectStopped();
  }
  fs::remove(history);
  EXPECT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_EQ(HvFileProtectionDatabaseDelete(kEveryEntry, sizeof kEveryEntry - 1), HV_OK);
}

TEST_F(StartStop, DestroyWhileEventsWaitLetsEachPassAndCancelsEachScanOnce) {
  constexpr std::size_t kEvents = 3;
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  std::vector<std::string> paths;
  std::vector<uint64_t> tickets;
  for (std::size_t i = 0; i < kEvents; ++i) {
    paths.push_back(WriteDownload("held-" + std::to_string(i) + ".txt", "hello"));
    tickets.push_back(Post(paths.back()));
    ASSERT_NE(tickets.back(), 0u);
  }
  ASSERT_TRUE(HostEvents::WaitFor("scan_start", kEvents));

  std::thread::id destroying;
  std::future<int32_t> destroyed = std::async(std::launch::async, [&] {
    destroying = std::this_thread::get_id();
    return HvDestroy();
  });
  if (destroyed.wait_for(std::chrono::milliseconds(kBoundMs)) != std::future_status::ready) {
    DrovixStandin_ReleaseHeld();  // so that the destroy, and the test, can end
    FAIL() << "HvDestroy waited for the held scans";
  }
  EXPECT_EQ(destroyed.get(), HV_OK);
  EXPECT_EQ(HvIsMlModelLoaded(), HV_NO_INSTANCE);

  std::multiset<std::string> cancelled;
  for (const HostEvent& event : HostEvents::All()) {
    if (event.kind != "scan_cancel") continue;
    cancelled.insert(event.path);
    EXPECT_EQ(event.thread, destroying) << event.path;
  }
  EXPECT_EQ(cancelled, std::multiset<std::string>(paths.begin(), paths.end()));
  for (std::size_t i = 0; i < kEvents; ++i) {
    SCOPED_TRACE(paths[i]);
    // The connection closed while the event waited, so the client drops its
    // verdict; the event passed: no scan result was recorded.
    EXPECT_EQ(CorvaneStandin_WaitTicket(tickets[i], kBoundMs, nullptr), CORVANE_TICKET_DROPPED);
    EXPECT_EQ(HostEvents::Kinds(paths[i]),
              (std::vector<std::string>{"downloaded", "scan_start", "scan_cancel"}));
  }
  for (const IndexRow& row : IndexRows()) {
    SCOPED_TRACE(row.path);
    EXPECT_FALSE(row.sha256);
    EXPECT_FALSE(row.status);
  }
  EXPECT_TRUE(HistoryRows().empty());
}

}  // namespace
}  // namespace halvern::test
