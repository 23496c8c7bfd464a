// The minifilter service's queries, start, stop and removal against the
// simulated manager.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "driver/driver_service.h"
#include "driver/driver_service_fixture.h"

namespace halvern::test {
namespace {

using Operation = int32_t (*)(std::string_view) noexcept;

int32_t DeleteUnderTheLock(std::string_view name) noexcept {
  MutexLock lock(&DriverMutex);
  return DriverService::DeleteLocked(name);
}

// The four values with types and contents the library would never write.
void SeedInstanceValuesExcept(const std::u16string& left_out) {
  const StoredValue odd{SM_REG_SZ, {'x', 0, 0, 0}};
  const std::pair<std::u16string, std::u16string> values[] = {
      {kServiceKey, u"SupportedFeatures"},
      {kInstancesKey, u"DefaultInstance"},
      {kInstanceKey, u"Altitude"},
      {kInstanceKey, u"Flags"},
  };
  for (const auto& [key, name] : values) {
    if (name != left_out) SeedRegistryValue(key, name, odd);
  }
}

using DriverServiceOperationsTest = DriverServiceTest;

TEST_F(DriverServiceOperationsTest, IsInstalledNeedsTheServiceAndAllFourValues) {
  struct Case {
    const char* name;
    bool service;
    std::u16string left_out;
    std::optional<SmFaultCall> fault;
    int32_t code;
  };
  const Case cases[] = {
      {"all present, whatever their types", true, u"", std::nullopt, kOk},
      {"no SupportedFeatures", true, u"SupportedFeatures", std::nullopt, kServiceMissing},
      {"no DefaultInstance", true, u"DefaultInstance", std::nullopt, kServiceMissing},
      {"no Altitude", true, u"Altitude", std::nullopt, kServiceMissing},
      {"no Flags", true, u"Flags", std::nullopt, kServiceMissing},
      {"values without the service", false, u"", std::nullopt, kServiceMissing},
      {"service not opened", true, u"", SM_FAULT_OPEN_SERVICE, kServiceMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmControlReset();
    if (c.service) SeedService(kWideServiceName, SM_STATE_STOPPED);
    SeedInstanceValuesExcept(c.left_out);
    if (c.fault) SmControlFail(*c.fault, SM_ERROR_ACCESS_DENIED, 1);
    EXPECT_EQ(DriverService::IsInstalled(kServiceName), c.code);
    EXPECT_EQ(SmControlOpenHandles(), 0u);
  }
}

TEST_F(DriverServiceOperationsTest, IsInstalledAsksOnlyWhetherEachValueExists) {
  SeedService(kWideServiceName, SM_STATE_STOPPED);
  SeedInstanceValuesExcept(u"");
  const std::size_t before = ServiceManagerCalls().size();
  ASSERT_EQ(DriverService::IsInstalled(kServiceName), kOk);
  const std::string service = "SYSTEM\\CurrentControlSet\\Services\\corvane";
  const std::string instance = service + "\\Instances\\corvane";
  EXPECT_EQ(Actions(ServiceManagerCallsSince(before)),
            (std::vector<std::string>{
                "OpenService corvane 0x1",
                "RegOpenKey " + service + " 0x20019",
                "RegQueryValue " + service + " SupportedFeatures",
                "RegOpenKey " + service + "\\Instances 0x20019",
                "RegQueryValue " + service + "\\Instances DefaultInstance",
                "RegOpenKey " + instance + " 0x20019",
                "RegQueryValue " + instance + " Altitude",
                "RegOpenKey " + instance + " 0x20019",
                "RegQueryValue " + instance + " Flags",
            }));
}

TEST_F(DriverServiceOperationsTest, CodesByServiceState) {
  struct Case {
    const char* name;
    std::optional<uint32_t> state;  // none: no such service
    std::optional<SmFaultCall> fault;
    Operation operation;
    int32_t code;
    std::optional<uint32_t> state_after;  // none: the service is gone
    std::string first_action;
  };
  constexpr uint32_t kStopped = SM_STATE_STOPPED, kRunning = SM_STATE_RUNNING;
  const std::string all = "OpenService corvane 0xf01ff";
  const Case cases[] = {
      {"is running: running", kRunning, {}, DriverService::IsRunning, kOk, kRunning,
       "OpenService corvane 0x4"},
      {"is running: stopped", kStopped, {}, DriverService::IsRunning, kServiceNotRunning,
       kStopped, "OpenService corvane 0x4"},
      {"is running: start pending", SM_STATE_START_PENDING, {}, DriverService::IsRunning,
       kServiceNotRunning, SM_STATE_START_PENDING, "OpenService corvane 0x4"},
      {"is running: stop pending", SM_STATE_STOP_PENDING, {}, DriverService::IsRunning,
       kServiceNotRunning, SM_STATE_STOP_PENDING, "OpenService corvane 0x4"},
      {"is running: status unreadable", kRunning, SM_FAULT_QUERY_STATUS,
       DriverService::IsRunning, kServiceNotRunning, kRunning, "OpenService corvane 0x4"},
      {"is running: missing", {}, {}, DriverService::IsRunning, kServiceNotOpened, {},
       "OpenService corvane 0x4"},
      {"is running: not opened", kRunning, SM_FAULT_OPEN_SERVICE, DriverService::IsRunning,
       kServiceNotOpened, kRunning, "OpenService corvane 0x4"},
      {"start: stopped", kStopped, {}, DriverService::Start, kOk, kRunning, all},
      {"start: running", kRunning, {}, DriverService::Start, kServiceNotStarted, kRunning, all},
      {"start: refused", kStopped, SM_FAULT_START, DriverService::Start, kServiceNotStarted,
       kStopped, all},
      {"start: missing", {}, {}, DriverService::Start, kServiceMissing, {}, all},
      {"start: not opened", kStopped, SM_FAULT_OPEN_SERVICE, DriverService::Start,
       kServiceNotOpened, kStopped, all},
      {"stop: running", kRunning, {}, DriverService::Stop, kOk, kStopped, all},
      {"stop: stopped", kStopped, {}, DriverService::Stop, kServiceNotStopped, kStopped, all},
      {"stop: refused", kRunning, SM_FAULT_STOP, DriverService::Stop, kServiceNotStopped,
       kRunning, all},
      {"stop: missing", {}, {}, DriverService::Stop, kServiceMissing, {}, all},
      {"stop: not opened", kRunning, SM_FAULT_OPEN_SERVICE, DriverService::Stop,
       kServiceNotOpened, kRunning, all},
      {"delete: stopped", kStopped, {}, DeleteUnderTheLock, kOk, {}, all},
      {"delete: refused", kStopped, SM_FAULT_DELETE, DeleteUnderTheLock, kServiceNotDeleted,
       kStopped, all},
      {"delete: missing", {}, {}, DeleteUnderTheLock, kServiceMissing, {}, all},
      {"delete: not opened", kStopped, SM_FAULT_OPEN_SERVICE, DeleteUnderTheLock,
       kServiceMissing, kStopped, all},
      // Marked for deletion, it stays listed until it stops.
      {"uninstall: running, no stop sent", kRunning, {}, DriverService::Uninstall, kOk, kRunning,
       all},
      {"uninstall: missing", {}, {}, DriverService::Uninstall, kServiceMissing, {}, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmControlReset();
    if (c.state) SeedService(kWideServiceName, *c.state);
    if (c.fault) SmControlFail(*c.fault, SM_ERROR_ACCESS_DENIED, 1);
    const std::size_t before = ServiceManagerCalls().size();
    EXPECT_EQ(c.operation(kServiceName), c.code);
    const auto record = ServiceRecord(kWideServiceName);
    ASSERT_EQ(record.has_value(), c.state_after.has_value());
    if (record) {
      EXPECT_EQ(record->state, *c.state_after);
    }
    const std::vector<std::string> actions = Actions(ServiceManagerCallsSince(before));
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front(), c.first_action);
    const bool stop_sent = std::any_of(actions.begin(), actions.end(), [](const std::string& a) {
      return a.rfind("ControlService", 0) == 0;
    });
    if (c.operation != DriverService::Stop) {
      EXPECT_FALSE(stop_sent);
    }
    EXPECT_EQ(SmControlOpenHandles(), 0u);
  }
}

// Another program holds the service open: the first deletion marks it, a
// second one is refused.
TEST_F(DriverServiceOperationsTest, DeletingAServiceMarkedForDeletionAnswers209) {
  SeedService(kWideServiceName, SM_STATE_STOPPED);
  ASSERT_TRUE(SmControlHoldHandle(kWideServiceName.c_str()));
  EXPECT_EQ(DriverService::Uninstall(kServiceName), kOk);
  EXPECT_TRUE(ServiceRecord(kWideServiceName)->marked_for_deletion);
  EXPECT_EQ(DriverService::Uninstall(kServiceName), kServiceNotDeleted);
  SmControlReleaseHeld(kWideServiceName.c_str());
  EXPECT_FALSE(ServiceRecord(kWideServiceName));
}

TEST_F(DriverServiceOperationsTest, EveryOperationAnswers205WhenTheManagerDoesNotOpen) {
  SeedService(kWideServiceName, SM_STATE_RUNNING);
  SeedInstanceValuesExcept(u"");
  SmControlFail(SM_FAULT_OPEN_MANAGER, SM_ERROR_ACCESS_DENIED, SM_FAULT_ALWAYS);
  EXPECT_EQ(DriverService::Install(kServiceName, "320000", driver_), kManagerNotOpened);
  const struct {
    const char* name;
    Operation operation;
  } operations[] = {
      {"is installed", DriverService::IsInstalled}, {"is running", DriverService::IsRunning},
      {"start", DriverService::Start},              {"stop", DriverService::Stop},
      {"delete", DeleteUnderTheLock},               {"uninstall", DriverService::Uninstall},
  };
  for (const auto& o : operations) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(o.operation(kServiceName), kManagerNotOpened);
  }
  SmControlFail(SM_FAULT_OPEN_MANAGER, SM_OK, 0);
  const auto record = ServiceRecord(kWideServiceName);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, SM_STATE_RUNNING);
  EXPECT_FALSE(record->marked_for_deletion);
}

TEST_F(DriverServiceOperationsTest, NamesReachTheManagerWithInvalidBytesReplaced) {
  SeedService(u"c\ufffdrvane", SM_STATE_STOPPED);
  EXPECT_EQ(DriverService::Start("c\xffrvane"), kOk);
  EXPECT_EQ(DriverService::IsRunning("c\xffrvane"), kOk);
}

}  // namespace
}  // namespace halvern::test
