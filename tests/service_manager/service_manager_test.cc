// The simulated service manager where the drivers' services depend on it: a
// service marked for deletion goes only once it is stopped and no handle
// holds it, and names compare without regard to case.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "service_manager_control.h"

namespace halvern::test {
namespace {

constexpr char16_t kKey[] = u"SYSTEM\\CurrentControlSet\\Services\\Vornet";

class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SmControlReset();
    manager_ = SmOpenManager(nullptr, nullptr, SM_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override {
    SmCloseServiceHandle(manager_);
    SmControlReset();
  }

  // Creates the service (stopped) and answers the creation's handle.
  SmHandle Create(const char16_t* name) {
    return SmCreateService(manager_, name, name, SM_SERVICE_ALL_ACCESS, SM_KERNEL_DRIVER,
                           SM_DEMAND_START, SM_ERROR_CONTROL_NORMAL, u"/x.sys", nullptr, nullptr,
                           nullptr, nullptr);
  }
  SmHandle Open(const char16_t* name) {
    return SmOpenService(manager_, name, SM_SERVICE_ALL_ACCESS);
  }
  static std::optional<SmServiceRecord> Listed(const char16_t* name = u"Vornet") {
    SmServiceRecord record;
    if (!SmControlGetService(name, &record)) return std::nullopt;
    return record;
  }
  static bool KeyExists(const char16_t* path = kKey) {
    SmKey key = nullptr;
    if (SmRegOpenKey(path, 0, SM_KEY_READ, &key) != SM_OK) return false;
    SmRegCloseKey(key);
    return true;
  }

  SmHandle manager_ = nullptr;
};

TEST_F(ServiceManagerTest, ARunningServiceMarkedForDeletionStaysListedUntilStoppedAndClosed) {
  SmHandle service = Create(u"Vornet");
  ASSERT_TRUE(SmStartService(service, 0, nullptr));
  ASSERT_TRUE(SmDeleteService(service));
  ASSERT_TRUE(SmCloseServiceHandle(service));
  // The last handle is closed, but the service still runs.
  ASSERT_TRUE(Listed());
  EXPECT_TRUE(Listed()->marked_for_deletion);
  EXPECT_EQ(Listed()->state, SM_STATE_RUNNING);
  EXPECT_TRUE(KeyExists());

  // It can still be opened, but neither started again nor deleted again.
  SmHandle again = Open(u"Vornet");
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(SmDeleteService(again));
  EXPECT_EQ(SmGetLastError(), SM_ERROR_SERVICE_MARKED_FOR_DELETE);
  SmServiceStatus status{};
  ASSERT_TRUE(SmControlService(again, SM_CONTROL_STOP, &status));
  EXPECT_FALSE(SmStartService(again, 0, nullptr));
  EXPECT_EQ(SmGetLastError(), SM_ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_TRUE(Listed());  // stopped, but a handle still holds it
  ASSERT_TRUE(SmCloseServiceHandle(again));
  EXPECT_FALSE(Listed());
  EXPECT_FALSE(KeyExists());
  EXPECT_EQ(Open(u"Vornet"), nullptr);
  EXPECT_EQ(SmGetLastError(), SM_ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceManagerTest, AMarkedServiceGoesWhenTheLastOfStopAndCloseHappens) {
  struct Case {
    const char* name;
    bool running;
    bool held_elsewhere;
  } const cases[] = {
      {"stopped: goes at its last close", false, false},
      {"stopped, held elsewhere: goes when the other handle closes", false, true},
      {"running: goes when it stops by itself", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmControlReset();
    manager_ = SmOpenManager(nullptr, nullptr, SM_MANAGER_ALL_ACCESS);
    SmHandle service = Create(u"Vornet");
    if (c.running) {
      ASSERT_TRUE(SmStartService(service, 0, nullptr));
    }
    if (c.held_elsewhere) {
      ASSERT_TRUE(SmControlHoldHandle(u"Vornet"));
    }
    ASSERT_TRUE(SmDeleteService(service));
    ASSERT_TRUE(SmCloseServiceHandle(service));
    EXPECT_EQ(Listed().has_value(), c.running || c.held_elsewhere);
    if (c.held_elsewhere) SmControlReleaseHeld(u"Vornet");
    if (c.running) {
      ASSERT_TRUE(SmControlSetState(u"Vornet", SM_STATE_STOPPED));
    }
    EXPECT_FALSE(Listed());
    EXPECT_FALSE(KeyExists());
  }
}

TEST_F(ServiceManagerTest, NamesCompareWithoutRegardToCase) {
  SmHandle service = Create(u"Vornet");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(Create(u"VORNET"), nullptr);
  EXPECT_EQ(SmGetLastError(), SM_ERROR_SERVICE_EXISTS);
  SmHandle other_case = Open(u"vORNET");
  ASSERT_NE(other_case, nullptr);
  EXPECT_TRUE(SmStartService(other_case, 0, nullptr));
  EXPECT_EQ(Listed(u"vornet")->state, SM_STATE_RUNNING);
  // Letters beyond ASCII compare as they are.
  EXPECT_EQ(Open(u"\u00c9"), nullptr);

  // The service's registry key, its key paths and value names alike.
  SmKey key = nullptr;
  ASSERT_EQ(SmRegCreateKey(u"system\\currentcontrolset\\services\\VORNET\\Instances", 0,
                           SM_KEY_WRITE, &key), SM_OK);
  const uint32_t value = 7;
  ASSERT_EQ(SmRegSetValue(key, u"Flags", SM_REG_DWORD, &value, sizeof value), SM_OK);
  SmRegCloseKey(key);
  uint32_t read = 0;
  uint32_t size = sizeof read;
  EXPECT_TRUE(SmControlGetRegistryValue(u"SYSTEM\\CurrentControlSet\\Services\\Vornet\\INSTANCES",
                                        u"FLAGS", nullptr, &read, &size));
  EXPECT_EQ(read, value);

  // Deleted under one spelling, it goes with its keys under every spelling.
  SmServiceStatus status{};
  ASSERT_TRUE(SmControlService(other_case, SM_CONTROL_STOP, &status));
  ASSERT_TRUE(SmDeleteService(other_case));
  SmCloseServiceHandle(other_case);
  SmCloseServiceHandle(service);
  EXPECT_FALSE(Listed());
  EXPECT_FALSE(KeyExists());
  EXPECT_FALSE(KeyExists(u"SYSTEM\\CurrentControlSet\\Services\\Vornet\\Instances"));
  EXPECT_TRUE(KeyExists(u"SYSTEM\\CurrentControlSet\\Services"));
}

}  // namespace
}  // namespace halvern::test
