// Start and stop of file protection against the simulated service manager,
// the stand-in driver client and the stand-in engine: the codes of every
// failing step, what each leaves behind, the order of the steps across the
// three call logs, and the driver connection that the object remembers.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/data_dir_names.h"
#include "common/result_codes.h"
#include "corvane_control.h"
#include "driver/recorder.h"
#include "driver/service_manager_state.h"
#include "drovix_control.h"
#include "file_protection/client_call_probe.h"
#include "file_protection/start_stop_fixture.h"
#include "platform/path.h"
#include "platform/utf.h"
#include "scanner/scanner.h"
#include "scanner/scanner_fixture.h"
#include "service_manager_control.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using Lines = std::vector<std::string>;

// Matches at position 0 only, so a line may go on with arguments after the prefix. An empty log
// gives false.
bool AnyStartsWith(const Lines& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// The first count lines of a log. The count is the log's length noted at some client call, so the
// result is what had happened by then; it must not exceed the size of lines.
Lines Before(const Lines& lines, std::size_t count) {
  return Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count));
}

// The one call of that name the library made into the client library.
std::optional<ClientCall> OnlyClientCall(const std::string& name) {
  std::optional<ClientCall> found;
  for (const ClientCall& call : ClientCalls()) {
    if (call.name != name) continue;
    // A second call of the name gives no value, just as none does, so a test that asserts the
    // result also asserts that the call was made exactly once.
    if (found) return std::nullopt;
    found = call;
  }
  return found;
}

constexpr char kStopControl[] = "ControlService corvane 1";
constexpr char kStartCall[] = "StartService corvane";

// The manager, the client and the engine keep separate logs, so their order is taken from the
// recorded client calls, which carry the lengths of the other two logs at that moment. If
// FilterInit was recorded with engine_calls 1, only the first engine line lies before it, and
// AV_Init has to be that line.
TEST_F(StartStopTest, StartConnectsTheClientAndStopTakesEverythingDownInOrder) {
  InstallRunningService();
  ASSERT_EQ(Start(), kOk);
  EXPECT_TRUE(protection_->HasIndex());
  EXPECT_TRUE(protection_->HasDatabase());
  EXPECT_TRUE(Scanner::IsInitialized());
  EXPECT_TRUE(ClientConnected());
  EXPECT_FALSE(AnyStartsWith(ServiceManagerCalls(), kStartCall));  // it was running
  // The client received the service's name, the pattern "*" and the
  // quarantine directory in use (the configured one, its links resolved).
  FilterConfig received;
  ASSERT_EQ(CorvaneStandin_ReceivedConfig(&received), 0);
  EXPECT_EQ(std::u16string(received.pattern), u"*");
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_SERVICE_NAME)), kWideService);
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_QUARANTINE_DIR)),
            platform::Utf8ToUtf16(platform::PathToUtf8(protection_->QuarantineDirectory())));
  // The engine was opened before the client connected.
  const std::optional<ClientCall> init = OnlyClientCall("FilterInit");
  ASSERT_TRUE(init);
  EXPECT_TRUE(AnyStartsWith(Before(EngineCalls(), init->engine_calls), "AV_Init"));

  ASSERT_EQ(Stop(), kOk);
  EXPECT_TRUE(FullyStopped());
  EXPECT_FALSE(ServiceRunning());
  // The client went first, then the service, then the engine.
  const std::optional<ClientCall> disconnect = OnlyClientCall("ClientDisconnect");
  ASSERT_TRUE(disconnect);
  const Lines manager = ServiceManagerCalls();
  // Absent before the disconnect and present in the whole log means sent after it. The first check
  // alone would also pass if the stop control had never been sent.
  EXPECT_FALSE(AnyStartsWith(Before(manager, disconnect->manager_calls), kStopControl));
  EXPECT_TRUE(AnyStartsWith(manager, kStopControl));
  const Lines engine = EngineCalls();
  EXPECT_FALSE(AnyStartsWith(Before(engine, disconnect->engine_calls), "AV_Close"));
  EXPECT_TRUE(AnyStartsWith(engine, "AV_Close"));
  // That the engine closes after the service stop shows where a shutdown
  // can be watched from inside: see the tests of a stop while events wait.
}

// The counterpart of a start on a running service: here the StartService line must be in the
// manager's log by the time FilterInit is called.
TEST_F(StartStopTest, AStoppedServiceIsStartedBeforeTheClientConnects) {
  InstallService();
  ASSERT_FALSE(ServiceRunning());
  ASSERT_EQ(Start(), kOk);
  EXPECT_TRUE(ServiceRunning());
  EXPECT_TRUE(ClientConnected());
  const std::optional<ClientCall> init = OnlyClientCall("FilterInit");
  ASSERT_TRUE(init);
  EXPECT_TRUE(AnyStartsWith(Before(ServiceManagerCalls(), init->manager_calls), kStartCall));
}

// Each row plants one obstacle and expects the code of the step that meets it. The rows follow the
// order of the steps: both stores, the engine, the service, the client. That is why engine_opened
// is false in the first three rows and true in the last three.
TEST_F(StartStopTest, EachFailingStepEndsStoppedWithItsCode) {
  enum class Setup { kIndexInTheWay, kHistoryInTheWay, kNoEngine, kNoService, kStartRefused,
                     kInitFails };
  struct Case {
    std::string name;
    Setup setup;
    int32_t code;
    bool engine_opened;  // and closed again
  };
  const Case cases[] = {
      {"index does not open", Setup::kIndexInTheWay, kIndexNotOpened, false},
      {"history does not open", Setup::kHistoryInTheWay, kHistoryNotOpened, false},
      {"engine gives no handle", Setup::kNoEngine, kEngineNotOpened, false},
      {"service not installed", Setup::kNoService, kServiceMissing, true},
      {"service does not start", Setup::kStartRefused, kServiceNotStarted, true},
      {"client does not connect", Setup::kInitFails, kClientNotConnected, true},
  };
  const fs::path protected_dir = config_.settings.data_dir / kProtectedDirName;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmControlReset();
    DrovixStandin_Reset();
    CorvaneStandin_Reset();
    // The row before leaves its store files or its blocking directory here. Without the removal,
    // the history row would still fail at the index.
    fs::remove_all(protected_dir);
    fs::create_directory(protected_dir);
    // Rows that fail at an earlier step get the service too, so that its absence cannot be what
    // stops them.
    if (c.setup != Setup::kNoService) InstallService();
    switch (c.setup) {
      // A directory under the store's file name cannot be opened as a file, not even by root, whom
      // permission bits would not stop.
      case Setup::kIndexInTheWay: fs::create_directory(protected_dir / kIndexFileName); break;
      case Setup::kHistoryInTheWay: fs::create_directory(protected_dir / kHistoryFileName); break;
      case Setup::kNoEngine: DrovixStandin_SetInitAnswer(0); break;
      case Setup::kStartRefused: SmControlFail(SM_FAULT_START, SM_ERROR_ACCESS_DENIED, 1); break;
      case Setup::kInitFails: CorvaneStandin_SetInitStatus(-1); break;
      case Setup::kNoService: break;
    }

    EXPECT_EQ(Start(), c.code);
    EXPECT_TRUE(FullyStopped());
    const Lines engine = EngineCalls();
    EXPECT_EQ(AnyStartsWith(engine, "AV_Close"), c.engine_opened);
    // Trying to open the engine and having it open are different things. In the kNoEngine row
    // engine_opened is false, so AV_Close must be missing, yet false || true still expects the
    // AV_Init call.
    EXPECT_EQ(AnyStartsWith(engine, "AV_Init"), c.engine_opened || c.setup == Setup::kNoEngine);
    // In the last row the start itself had set the service running before the client failed, so
    // this shows that it was stopped again.
    EXPECT_FALSE(ServiceRunning());
  }
}

TEST_F(StartStopTest, AStartWhileStartedAnswers302AndEndsStopped) {
  InstallRunningService();
  ASSERT_EQ(Start(), kOk);
  // A weak pointer, because a shared one would keep the first index alive and the check for its
  // expiry could not pass.
  const std::weak_ptr<indexer::Indexer> first_index = protection_->Index();
  EXPECT_EQ(Start(), kScannerAlreadyOpen);
  EXPECT_TRUE(first_index.expired());  // replaced, then the replacement closed
  EXPECT_TRUE(FullyStopped());
  EXPECT_FALSE(ServiceRunning());
  // A single FilterInit shows that the second start ended before it reached the client; the
  // disconnect belongs to the connection of the first.
  EXPECT_EQ(ClientLog(), (Lines{"FilterInit corvane", "ClientDisconnect"}));
}

TEST_F(StartStopTest, WithoutTheServiceManagerTheConnectionDecides) {
  struct Case {
    std::string name;
    int32_t init_status;
    int32_t code;
  };
  const Case cases[] = {
      {"client connects", 0, kOk},
      {"client does not connect", -1, kClientNotConnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvaneStandin_Reset();
    SmControlReset();
    // The fault has to last, because both the start and the stop below ask the manager. A single
    // failure would be used up by the start.
    SmControlFail(SM_FAULT_OPEN_MANAGER, SM_ERROR_ACCESS_DENIED, SM_FAULT_ALWAYS);
    CorvaneStandin_SetInitStatus(c.init_status);
    EXPECT_EQ(Start(), c.code);
    EXPECT_EQ(ClientConnected(), c.code == kOk);
    EXPECT_EQ(Scanner::IsInitialized(), c.code == kOk);
    // The query fails at the stop too, but the client this object
    // connected is disconnected all the same.
    EXPECT_EQ(Stop(), kManagerNotOpened);
    EXPECT_TRUE(FullyStopped());
  }
}

TEST_F(StartStopTest, AClientThisObjectConnectedIsDisconnectedWhateverTheServiceQuerySays) {
  struct Case {
    std::string name;
    SmFaultCall fault;
    int32_t code;
  };
  const Case cases[] = {
      {"manager not opened", SM_FAULT_OPEN_MANAGER, kManagerNotOpened},
      {"service not opened", SM_FAULT_OPEN_SERVICE, kServiceNotOpened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAfresh();
    // A failed ASSERT inside StartAfresh leaves only that helper, so the test has to end itself
    // here.
    if (HasFatalFailure()) return;
    // Set after the start, so that the stop is what meets the single failure.
    SmControlFail(c.fault, SM_ERROR_ACCESS_DENIED, 1);
    EXPECT_EQ(Stop(), c.code);
    EXPECT_TRUE(FullyStopped());
    EXPECT_EQ(ClientLog(), (Lines{"FilterInit corvane", "ClientDisconnect"}));
    // Nothing was sent to the service it could not query.
    EXPECT_TRUE(ServiceRunning());
    EXPECT_FALSE(AnyStartsWith(ServiceManagerCalls(), kStopControl));
  }
}

// The disconnect precedes the service stop, so when both are refused the answer is
// kClientNotDisconnected and the later kServiceNotStopped is not reported. The checks after the
// stop are the same for every row, apart from the stop control.
TEST_F(StartStopTest, StopAnswersTheFirstFailureAndStillRunsEveryStep) {
  enum class Fault { kNone, kDisconnect, kServiceStop, kBoth, kServiceStopped };
  struct Case {
    std::string name;
    Fault fault;
    int32_t code;
  };
  const Case cases[] = {
      {"all succeed", Fault::kNone, kOk},
      {"disconnect refused", Fault::kDisconnect, kClientNotDisconnected},
      {"service stop refused", Fault::kServiceStop, kServiceNotStopped},
      {"both refused", Fault::kBoth, kClientNotDisconnected},
      {"service not running", Fault::kServiceStopped, kServiceNotRunning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartAfresh();
    if (HasFatalFailure()) return;
    const bool running = c.fault != Fault::kServiceStopped;
    if (c.fault == Fault::kDisconnect || c.fault == Fault::kBoth) {
      CorvaneStandin_SetDisconnectStatus(-1);
    }
    if (c.fault == Fault::kServiceStop || c.fault == Fault::kBoth) {
      SmControlFail(SM_FAULT_STOP, SM_ERROR_ACCESS_DENIED, 1);
    }
    if (!running) {
      // The service stops behind the object's back, while its client connection is still open and
      // has to be closed.
      ASSERT_TRUE(SmControlSetState(kWideService, SM_STATE_STOPPED));
    }

    EXPECT_EQ(Stop(), c.code);
    // These are the conditions of FullyStopped without the one on the connection, which a refused
    // disconnect cannot promise.
    EXPECT_FALSE(protection_->HasIndex());
    EXPECT_FALSE(protection_->HasDatabase());
    EXPECT_FALSE(Scanner::IsInitialized());
    EXPECT_EQ(protection_.use_count(), 1);
    EXPECT_EQ(ClientLog(), (Lines{"FilterInit corvane", "ClientDisconnect"}));
    // A refused stop control is logged as well; only the row whose service had already stopped
    // expects none.
    EXPECT_EQ(AnyStartsWith(ServiceManagerCalls(), kStopControl), running);
    CorvaneStandin_ClearStatuses();
  }
}

// The first stop has stopped the service and ended the connection. The second therefore answers
// kServiceNotRunning, and the log still holds one ClientDisconnect, since the object no longer
// counts a client as connected.
TEST_F(StartStopTest, ASecondStopAnswersTheServiceQueryAndDisconnectsNothing) {
  InstallRunningService();
  ASSERT_EQ(Start(), kOk);
  ASSERT_EQ(Stop(), kOk);
  EXPECT_EQ(Stop(), kServiceNotRunning);
  EXPECT_TRUE(FullyStopped());
  EXPECT_EQ(ClientLog(), (Lines{"FilterInit corvane", "ClientDisconnect"}));
}

}  // namespace
}  // namespace halvern::test
