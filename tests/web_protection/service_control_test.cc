// The network driver's service operations against the simulated manager.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "halvern.h"
#include "platform/utf.h"
#include "support/temp_dir.h"
#include "web_protection/service_control.h"
#include "web_protection/standin_controls.h"

namespace halvern {
namespace {

using test::ServiceManagerCalls;
using test::ServiceManagerCallsSince;

constexpr char kName[] = "Vornet";
constexpr char16_t kWideName[] = u"Vornet";
constexpr char kExistsCheck[] = "OpenService Vornet 0x1";

// Lists the service directly with the manager, in the given state.
void Seed(uint32_t state, const std::u16string& image = u"/old/vornet.sys") {
  SmHandle manager = SmOpenManager(nullptr, nullptr, SM_MANAGER_ALL_ACCESS);
  SmHandle service = SmCreateService(manager, kWideName, kWideName, SM_SERVICE_ALL_ACCESS,
                                     SM_KERNEL_DRIVER, SM_DEMAND_START, SM_ERROR_CONTROL_NORMAL,
                                     image.c_str(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SmCloseServiceHandle(service);
  SmCloseServiceHandle(manager);
  ASSERT_TRUE(SmControlSetState(kWideName, state));
}

std::optional<SmServiceRecord> Record(const char16_t* name = kWideName) {
  SmServiceRecord record;
  if (!SmControlGetService(name, &record)) return std::nullopt;
  return record;
}

// The calls that act on a service, without the opening and closing of
// manager handles.
std::vector<std::string> Actions(const std::vector<std::string>& calls) {
  std::vector<std::string> actions;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(actions), [](const std::string& c) {
    return c.rfind("OpenManager", 0) != 0 && c.rfind("CloseServiceHandle", 0) != 0;
  });
  return actions;
}

int32_t Install(const boost::filesystem::path& file) {
  return ServiceControl::InstallKernelDriver(kName, file);
}

class ServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SmControlReset();
    test::WriteFile(driver_, "driver image");
  }
  // Every handle opened by an operation is closed again, on every path.
  void TearDown() override { EXPECT_EQ(SmControlOpenHandles(), 0u); }

  test::TempDir tmp_;
  const boost::filesystem::path driver_ = tmp_ / "vornet.sys";
};

TEST_F(ServiceControlTest, InstallCreatesAnOnDemandKernelDriverServiceOnly) {
  ASSERT_EQ(Install(driver_), HV_OK);
  const auto record = Record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->service_type, 1u);
  EXPECT_EQ(record->start_type, 3u);
  EXPECT_EQ(record->error_control, 1u);
  EXPECT_EQ(std::u16string(record->image_path), platform::Utf8ToUtf16(driver_.string()));
  EXPECT_EQ(std::u16string(record->display_name), kWideName);
  EXPECT_FALSE(record->has_load_order_group);
  EXPECT_EQ(record->dependencies_units, 0u);
  EXPECT_FALSE(record->has_account);
  EXPECT_FALSE(record->has_password);
  EXPECT_EQ(record->state, SM_STATE_STOPPED);
  for (const std::string& call : ServiceManagerCalls()) EXPECT_EQ(call.rfind("Reg", 0), std::string::npos) << call;
  EXPECT_EQ(ServiceControl::IsInstalled(kName), HV_OK);
  EXPECT_EQ(ServiceControl::IsRunning(kName), HV_SERVICE_NOT_RUNNING);
}

TEST_F(ServiceControlTest, NamesReachTheManagerAsUtf16WithInvalidBytesReplaced) {
  ASSERT_EQ(ServiceControl::InstallKernelDriver("V\xc3\xb6rnet", driver_), HV_OK);
  EXPECT_TRUE(Record(u"V\u00f6rnet"));
  ASSERT_EQ(ServiceControl::InstallKernelDriver("V\xffnet", driver_), HV_OK);
  EXPECT_TRUE(Record(u"V\ufffdnet"));
  EXPECT_EQ(ServiceControl::IsInstalled("V\xffnet"), HV_OK);
}

TEST_F(ServiceControlTest, InstallOverARunningServiceStopsDeletesWaitsAndCreatesAnew) {
  Seed(SM_STATE_RUNNING);
  const std::size_t before = ServiceManagerCalls().size();
  ASSERT_EQ(Install(driver_), HV_OK);
  const std::vector<std::string> expected = {
      "OpenService Vornet 0xf01ff", "ControlService Vornet 1",  // stop
      "OpenService Vornet 0xf01ff", "DeleteService Vornet",     // delete
      kExistsCheck,                                             // the wait: gone at once
      "CreateService Vornet"};
  EXPECT_EQ(Actions(ServiceManagerCallsSince(before)), expected);
  const auto record = Record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, SM_STATE_STOPPED);
  EXPECT_FALSE(record->marked_for_deletion);
  EXPECT_EQ(std::u16string(record->image_path), platform::Utf8ToUtf16(driver_.string()));
}

TEST_F(ServiceControlTest, InstallWithoutARegularDriverFileAnswers200AndTouchesNothing) {
  boost::filesystem::create_directory(tmp_ / "directory");
  Seed(SM_STATE_RUNNING);
  const std::size_t before = ServiceManagerCalls().size();
  for (const auto& path : {tmp_ / "missing.sys", tmp_ / "directory"}) {
    EXPECT_EQ(Install(path), HV_DRIVER_FILE_MISSING) << path;
  }
  EXPECT_TRUE(ServiceManagerCallsSince(before).empty());
  EXPECT_EQ(Record()->state, SM_STATE_RUNNING);
}

// A service that another program holds open stays listed after its deletion.
TEST_F(ServiceControlTest, UninstallOfAServiceStillListedAnswers209AfterHundredChecks) {
  Seed(SM_STATE_RUNNING);
  ASSERT_TRUE(SmControlHoldHandle(kWideName));
  const std::size_t before = ServiceManagerCalls().size();
  EXPECT_EQ(ServiceControl::Uninstall(kName), HV_SERVICE_NOT_DELETED);
  const auto calls = ServiceManagerCallsSince(before);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), kExistsCheck), 100);
  EXPECT_TRUE(Record()->marked_for_deletion);
  SmControlReleaseHeld(kWideName);
  EXPECT_FALSE(Record());  // gone with the last handle
  EXPECT_EQ(ServiceControl::IsInstalled(kName), HV_SERVICE_MISSING);
}

// A running service that refuses to stop stays listed after its deletion,
// as no other program need hold it for that.
TEST_F(ServiceControlTest, UninstallOfARunningServiceThatWillNotStopAnswers209AfterTheWait) {
  Seed(SM_STATE_RUNNING);
  SmControlFail(SM_FAULT_STOP, SM_ERROR_ACCESS_DENIED, SM_FAULT_ALWAYS);
  const std::size_t before = ServiceManagerCalls().size();
  EXPECT_EQ(ServiceControl::Uninstall(kName), HV_SERVICE_NOT_DELETED);
  const auto calls = ServiceManagerCallsSince(before);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), kExistsCheck), 100);
  ASSERT_TRUE(Record());
  EXPECT_TRUE(Record()->marked_for_deletion);
  EXPECT_EQ(ServiceControl::IsRunning(kName), HV_OK);
  // Deleting it again is refused at once; once it stops, it goes.
  EXPECT_EQ(ServiceControl::Uninstall(kName), HV_SERVICE_NOT_DELETED);
  SmControlFail(SM_FAULT_STOP, SM_OK, 0);
  EXPECT_EQ(ServiceControl::StopLocked(kName), HV_OK);
  EXPECT_FALSE(Record());
  EXPECT_EQ(ServiceControl::IsInstalled(kName), HV_SERVICE_MISSING);
}

TEST_F(ServiceControlTest, InstallOverARunningServiceThatWillNotStopAnswers204) {
  Seed(SM_STATE_RUNNING);
  SmControlFail(SM_FAULT_STOP, SM_ERROR_ACCESS_DENIED, SM_FAULT_ALWAYS);
  // The old service stays listed, marked for deletion: the creation fails.
  EXPECT_EQ(Install(driver_), HV_SERVICE_MISSING);
  ASSERT_TRUE(Record());
  EXPECT_TRUE(Record()->marked_for_deletion);
  EXPECT_EQ(std::u16string(Record()->image_path), u"/old/vornet.sys");
  SmControlFail(SM_FAULT_STOP, SM_OK, 0);
  EXPECT_EQ(Install(driver_), HV_OK);  // stopped, it goes, and is made anew
  EXPECT_FALSE(Record()->marked_for_deletion);
}

TEST_F(ServiceControlTest, NamesReachTheManagerWithoutRegardToCase) {
  Seed(SM_STATE_RUNNING);
  EXPECT_EQ(ServiceControl::IsRunning("VORNET"), HV_OK);
  ASSERT_EQ(ServiceControl::InstallKernelDriver("vornet", driver_), HV_OK);
  const auto record = Record();
  ASSERT_TRUE(record);  // the one service, replaced
  EXPECT_EQ(std::u16string(record->display_name), u"vornet");
  EXPECT_EQ(std::u16string(record->image_path), platform::Utf8ToUtf16(driver_.string()));
  EXPECT_EQ(ServiceControl::Uninstall("vOrNeT"), HV_OK);
  EXPECT_FALSE(Record());
}

TEST_F(ServiceControlTest, InstallGoesOnToCreateAfterAWaitInVain) {
  Seed(SM_STATE_STOPPED);
  ASSERT_TRUE(SmControlHoldHandle(kWideName));
  const std::size_t before = ServiceManagerCalls().size();
  // The old service is still there, marked for deletion: the creation decides.
  EXPECT_EQ(Install(driver_), HV_SERVICE_MISSING);
  const auto calls = Actions(ServiceManagerCallsSince(before));
  EXPECT_EQ(std::count(calls.begin(), calls.end(), kExistsCheck), 100);
  EXPECT_EQ(calls.back(), "CreateService Vornet");
  SmControlReleaseHeld(kWideName);
  EXPECT_EQ(Install(driver_), HV_OK);
}

TEST_F(ServiceControlTest, StartOfARunningAndStopOfAStoppedServiceSucceed) {
  Seed(SM_STATE_STOPPED);
  EXPECT_EQ(ServiceControl::Start(kName), HV_OK);
  EXPECT_EQ(ServiceControl::IsRunning(kName), HV_OK);
  EXPECT_EQ(ServiceControl::Start(kName), HV_OK);  // already running
  EXPECT_EQ(ServiceControl::StopLocked(kName), HV_OK);
  EXPECT_EQ(ServiceControl::IsRunning(kName), HV_SERVICE_NOT_RUNNING);
  EXPECT_EQ(ServiceControl::StopLocked(kName), HV_OK);  // not active
  ASSERT_TRUE(SmControlSetState(kWideName, SM_STATE_START_PENDING));
  EXPECT_EQ(ServiceControl::IsRunning(kName), HV_SERVICE_NOT_RUNNING);
}

TEST_F(ServiceControlTest, OperationsOnAMissingService) {
  struct Case {
    const char* name;
    int32_t (*operation)(std::string_view) noexcept;
    int32_t code;
  } const cases[] = {
      {"is installed", ServiceControl::IsInstalled, HV_SERVICE_MISSING},
      {"is running", ServiceControl::IsRunning, HV_SERVICE_NOT_RUNNING},
      {"start", ServiceControl::Start, HV_SERVICE_MISSING},
      {"stop", ServiceControl::StopLocked, HV_SERVICE_MISSING},
      {"uninstall", ServiceControl::Uninstall, HV_OK},
  };
  for (const auto& c : cases) EXPECT_EQ(c.operation(kName), c.code) << c.name;
}

TEST_F(ServiceControlTest, EveryOperationAnswers205WhenTheManagerDoesNotOpen) {
  Seed(SM_STATE_RUNNING);
  SmControlFail(SM_FAULT_OPEN_MANAGER, SM_ERROR_ACCESS_DENIED, SM_FAULT_ALWAYS);
  EXPECT_EQ(Install(driver_), HV_MANAGER_NOT_OPENED);
  for (auto operation : {ServiceControl::IsInstalled, ServiceControl::IsRunning,
                         ServiceControl::Start, ServiceControl::StopLocked,
                         ServiceControl::Uninstall}) {
    EXPECT_EQ(operation(kName), HV_MANAGER_NOT_OPENED);
  }
  SmControlFail(SM_FAULT_OPEN_MANAGER, SM_OK, 0);
  EXPECT_EQ(Record()->state, SM_STATE_RUNNING);
}

TEST_F(ServiceControlTest, RefusalsByTheManager) {
  struct Case {
    const char* name;
    uint32_t state;
    SmFaultCall fault;
    int32_t (*operation)(std::string_view) noexcept;
    int32_t code;
  } const cases[] = {
      {"start refused", SM_STATE_STOPPED, SM_FAULT_START, ServiceControl::Start, HV_SERVICE_NOT_STARTED},
      {"stop refused", SM_STATE_RUNNING, SM_FAULT_STOP, ServiceControl::StopLocked, HV_SERVICE_NOT_STOPPED},
      {"delete refused", SM_STATE_STOPPED, SM_FAULT_DELETE, ServiceControl::Uninstall, HV_SERVICE_NOT_DELETED},
      {"start: no access", SM_STATE_STOPPED, SM_FAULT_OPEN_SERVICE, ServiceControl::Start, HV_SERVICE_NOT_OPENED},
      {"stop: no access", SM_STATE_RUNNING, SM_FAULT_OPEN_SERVICE, ServiceControl::StopLocked, HV_SERVICE_NOT_OPENED},
      {"is running: no access", SM_STATE_RUNNING, SM_FAULT_OPEN_SERVICE, ServiceControl::IsRunning, HV_SERVICE_NOT_RUNNING},
      {"is installed: no access", SM_STATE_RUNNING, SM_FAULT_OPEN_SERVICE, ServiceControl::IsInstalled, HV_SERVICE_MISSING},
      {"uninstall: no access", SM_STATE_RUNNING, SM_FAULT_OPEN_SERVICE, ServiceControl::Uninstall, HV_OK},
      {"status unreadable", SM_STATE_RUNNING, SM_FAULT_QUERY_STATUS, ServiceControl::IsRunning, HV_SERVICE_NOT_RUNNING},
  };
  for (const auto& c : cases) {
    SmControlReset();
    Seed(c.state);
    SmControlFail(c.fault, SM_ERROR_ACCESS_DENIED, SM_FAULT_ALWAYS);
    EXPECT_EQ(c.operation(kName), c.code) << c.name;
    EXPECT_EQ(Record()->state, c.state) << c.name;
    EXPECT_EQ(SmControlOpenHandles(), 0u) << c.name;
  }
}

// True while the thread `tid` of this process sleeps in a futex wait on the
// word at `word` (the kernel names the call and its first argument).
std::string SyscallFile(pid_t tid) {
  return "/proc/self/task/" + std::to_string(tid) + "/syscall";
}

bool WaitsOnFutex(pid_t tid, const void* word) {
  std::ifstream in(SyscallFile(tid));
  long number = 0;
  uintptr_t address = 0;
  if (!(in >> number >> std::hex >> address)) return false;  // "running"
  return number == SYS_futex && address == reinterpret_cast<uintptr_t>(word);
}

// Each operation is run on a thread while this thread holds
// ServiceControlMutex: the inner ones finish under that hold, the public ones
// wait on the mutex (seen by the kernel: the thread sleeps on its word)
// without having reached the manager, and finish once it is released.
TEST_F(ServiceControlTest, InnerOperationsRunUnderTheCallersHoldAndThePublicOnesTakeTheLock) {
  struct Case {
    const char* name;
    std::function<int32_t()> operation;
    bool takes_lock;
    uint32_t state;         // the service's state before
    bool listed_after;      // the service is still listed after the operation
    uint32_t state_after;   // its state then
  } const cases[] = {
      // These run on the caller thread under the hold this thread took on
      // its behalf, which the analysis cannot see.
      {"Exists", []() NO_THREAD_SAFETY_ANALYSIS { return ServiceControl::Exists(kName); }, false,
       SM_STATE_RUNNING, true, SM_STATE_RUNNING},
      {"Stop", []() NO_THREAD_SAFETY_ANALYSIS { return ServiceControl::Stop(kName); }, false,
       SM_STATE_RUNNING, true, SM_STATE_STOPPED},
      {"Delete", []() NO_THREAD_SAFETY_ANALYSIS { return ServiceControl::Delete(kName); }, false,
       SM_STATE_STOPPED, false, 0},
      {"StopLocked", [] { return ServiceControl::StopLocked(kName); }, true, SM_STATE_RUNNING, true, SM_STATE_STOPPED},
      {"IsInstalled", [] { return ServiceControl::IsInstalled(kName); }, true, SM_STATE_RUNNING, true, SM_STATE_RUNNING},
      {"IsRunning", [] { return ServiceControl::IsRunning(kName); }, true, SM_STATE_RUNNING, true, SM_STATE_RUNNING},
      {"Start", [] { return ServiceControl::Start(kName); }, true, SM_STATE_STOPPED, true, SM_STATE_RUNNING},
      {"Uninstall", [] { return ServiceControl::Uninstall(kName); }, true, SM_STATE_RUNNING, false, 0},
      {"InstallKernelDriver", [this] { return Install(driver_); }, true, SM_STATE_RUNNING, true, SM_STATE_STOPPED},
  };
  if (!std::ifstream(SyscallFile(static_cast<pid_t>(syscall(SYS_gettid))))) {
    GTEST_SKIP() << "the kernel does not show what a thread waits on";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmControlReset();
    Seed(c.state);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    int32_t code = -1;
    ServiceControlMutex.Lock();
    const std::size_t calls_before = ServiceManagerCalls().size();
    std::thread caller([&] {
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      code = c.operation();
      done = true;
    });
    while (tid == 0) std::this_thread::yield();
    while (!done && !WaitsOnFutex(tid, &ServiceControlMutex)) std::this_thread::yield();
    const bool finished_under_hold = done;
    const std::size_t calls_under_hold = ServiceManagerCalls().size() - calls_before;
    ServiceControlMutex.Unlock();
    caller.join();
    EXPECT_EQ(finished_under_hold, !c.takes_lock);
    if (c.takes_lock) {
      EXPECT_EQ(calls_under_hold, 0u);
    }
    EXPECT_EQ(code, HV_OK);
    const auto record = Record();
    ASSERT_EQ(record.has_value(), c.listed_after);
    if (record) {
      EXPECT_EQ(record->state, c.state_after);
    }
  }
}

TEST_F(ServiceControlTest, InstallAnswers204WhenTheServiceIsNotCreated) {
  Seed(SM_STATE_RUNNING);
  SmControlFail(SM_FAULT_CREATE, SM_ERROR_ACCESS_DENIED, 1);
  EXPECT_EQ(Install(driver_), HV_SERVICE_MISSING);
  EXPECT_FALSE(Record());  // the old service is not restored
}

// What a deletion's wait was like at each of its pauses: the handles open
// with the manager and the checks made so far. At the pause `release_at`,
// the handle that keeps the deleted service listed is released, so the next
// check finds it gone. The pause itself does not sleep.
struct Pauses {
  static void Record(std::chrono::milliseconds length) {
    EXPECT_EQ(length, std::chrono::milliseconds(20));
    open_handles.push_back(SmControlOpenHandles());
    const auto calls = ServiceManagerCalls();
    checks.push_back(std::count(calls.begin(), calls.end(), kExistsCheck));
    if (open_handles.size() == release_at) SmControlReleaseHeld(kWideName);
  }
  static inline std::vector<uint32_t> open_handles;
  static inline std::vector<std::ptrdiff_t> checks;
  static inline std::size_t release_at = 0;
};

class DeletionWaitTest : public ServiceControlTest {
 protected:
  void SetUp() override {
    ServiceControlTest::SetUp();
    Pauses::open_handles.clear();
    Pauses::checks.clear();
    ServiceControl::SetDeletePause(&Pauses::Record);
  }
  void TearDown() override {
    ServiceControl::SetDeletePause(nullptr);
    ServiceControlTest::TearDown();
  }
};

// The service is checked at once, and a pause follows only a check that
// still found it.
TEST_F(DeletionWaitTest, EachPauseFollowsACheckThatStillFindsTheService) {
  struct Case {
    const char* name;
    bool held;               // another program holds the service: it stays listed
    std::size_t release_at;  // the pause at which that handle is released
    std::vector<std::ptrdiff_t> checks_at_pauses;
  } const cases[] = {
      {"gone at once", false, 0, {}},
      {"gone after the second pause", true, 2, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmControlReset();
    Pauses::open_handles.clear();
    Pauses::checks.clear();
    Pauses::release_at = c.release_at;
    Seed(SM_STATE_STOPPED);
    if (c.held) {
      ASSERT_TRUE(SmControlHoldHandle(kWideName));
    }
    EXPECT_EQ(ServiceControl::Uninstall(kName), HV_OK);
    EXPECT_EQ(Pauses::checks, c.checks_at_pauses);
    const auto calls = ServiceManagerCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), kExistsCheck),
              static_cast<std::ptrdiff_t>(c.checks_at_pauses.size() + 1));
    EXPECT_FALSE(Record());
  }
}

// The manager handle that the deletion opened stays open through the wait
// (the service handle is closed before it, and each check closes its own);
// it is closed at the end.
TEST_F(DeletionWaitTest, TheManagerHandleStaysOpenThroughTheWaitAndClosesAtItsEnd) {
  Pauses::release_at = 3;
  Seed(SM_STATE_STOPPED);
  ASSERT_TRUE(SmControlHoldHandle(kWideName));
  EXPECT_EQ(ServiceControl::Uninstall(kName), HV_OK);
  EXPECT_EQ(Pauses::open_handles, (std::vector<uint32_t>{1, 1, 1}));
  EXPECT_EQ(SmControlOpenHandles(), 0u);
}

}  // namespace
}  // namespace halvern
