// Installing the minifilter service against the simulated manager: the
// service record, the four instance values and the roll-back.
#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "driver/driver_service.h"
#include "driver/driver_service_fixture.h"
#include "platform/utf.h"

namespace halvern::test {
namespace {

// A REG_SZ as the library writes it: each UTF-16 unit little-endian, then a
// NUL unit.
StoredValue Sz(const std::u16string& text) {
  StoredValue value{SM_REG_SZ, {}};
  for (const char16_t unit : text) {
    value.data.push_back(static_cast<uint8_t>(unit & 0xFF));
    value.data.push_back(static_cast<uint8_t>(unit >> 8));
  }
  value.data.insert(value.data.end(), {0, 0});
  return value;
}

StoredValue Dword(uint8_t low_byte) { return {SM_REG_DWORD, {low_byte, 0, 0, 0}}; }

std::u16string Key(const std::u16string& name) {
  return u"SYSTEM\\CurrentControlSet\\Services\\" + name;
}

std::vector<std::string> SetValueCalls(const std::vector<std::string>& calls) {
  std::vector<std::string> writes;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(writes),
               [](const std::string& c) { return c.rfind("RegSetValue", 0) == 0; });
  return writes;
}

using DriverInstallTest = DriverServiceTest;

TEST_F(DriverInstallTest, WritesTheServiceRecordAndTheFourValuesInOrder) {
  struct Case {
    const char* name;
    std::string service;
    std::string altitude;
    std::u16string wide_service;
    std::u16string wide_altitude;
  };
  const Case cases[] = {
      {"plain", "corvane", "320000", u"corvane", u"320000"},
      {"non-ASCII and invalid bytes", "c\xc3\xb6rvane", "32\xff\xf0\x9f\x98\x80",
       u"c\u00f6rvane", u"32\ufffd\U0001F600"},
      {"empty altitude", "corvane", "", u"corvane", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmControlReset();
    ASSERT_EQ(DriverService::Install(c.service, c.altitude, driver_), kOk);

    const auto record = ServiceRecord(c.wide_service);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->service_type, 2u);
    EXPECT_EQ(record->start_type, 3u);
    EXPECT_EQ(record->error_control, 1u);
    EXPECT_EQ(record->state, SM_STATE_STOPPED);
    EXPECT_EQ(std::u16string(record->display_name), c.wide_service);
    EXPECT_EQ(std::u16string(record->image_path), platform::Utf8ToUtf16(driver_.string()));
    ASSERT_TRUE(record->has_load_order_group);
    EXPECT_EQ(std::u16string(record->load_order_group), u"FSFilter Anti-Virus");
    EXPECT_EQ(std::u16string(record->dependencies, record->dependencies_units),
              std::u16string(u"FltMgr\0\0", 8));
    EXPECT_FALSE(record->has_account);
    EXPECT_FALSE(record->has_password);

    const std::u16string key = Key(c.wide_service);
    const std::u16string instance = key + u"\\Instances\\" + c.wide_service;
    EXPECT_EQ(StoredRegistryValue(key, u"SupportedFeatures"), Dword(11));
    EXPECT_EQ(StoredRegistryValue(key + u"\\Instances", u"DefaultInstance"), Sz(c.wide_service));
    EXPECT_EQ(StoredRegistryValue(instance, u"Altitude"), Sz(c.wide_altitude));
    EXPECT_EQ(StoredRegistryValue(instance, u"Flags"), Dword(0));
    EXPECT_EQ(DriverService::IsInstalled(c.service), kOk);
    EXPECT_EQ(DriverService::IsRunning(c.service), kServiceNotRunning);
  }
}

TEST_F(DriverInstallTest, OpensEachKeyForWritingAndClosesItAfterItsValue) {
  ASSERT_EQ(DriverService::Install(kServiceName, "320000", driver_), kOk);
  std::vector<std::string> registry;
  for (const std::string& call : ServiceManagerCalls()) {
    if (call.rfind("Reg", 0) == 0) registry.push_back(call);
  }
  const std::string service = "SYSTEM\\CurrentControlSet\\Services\\corvane";
  const std::string instances = service + "\\Instances";
  const std::string instance = instances + "\\corvane";
  const std::vector<std::string> expected = {
      "RegCreateKey " + service + " 0x20006",   "RegSetValue " + service + " SupportedFeatures",
      "RegCloseKey " + service,                 "RegCreateKey " + instances + " 0x20006",
      "RegSetValue " + instances + " DefaultInstance", "RegCloseKey " + instances,
      "RegCreateKey " + instance + " 0x20006",  "RegSetValue " + instance + " Altitude",
      "RegCloseKey " + instance,                "RegCreateKey " + instance + " 0x20006",
      "RegSetValue " + instance + " Flags",     "RegCloseKey " + instance,
  };
  EXPECT_EQ(registry, expected);
}

// A stopped service of that name goes at once with its deletion; a running
// one stays listed (next test).
TEST_F(DriverInstallTest, DeletesAnExistingServiceFirstWithoutAStop) {
  {
    SeedService(kWideServiceName, SM_STATE_STOPPED);
    const std::size_t before = ServiceManagerCalls().size();
    ASSERT_EQ(DriverService::Install(kServiceName, "320000", driver_), kOk);
    const std::vector<std::string> actions = Actions(ServiceManagerCallsSince(before));
    const std::vector<std::string> first(actions.begin(), actions.begin() + 3);
    EXPECT_EQ(first, (std::vector<std::string>{"OpenService corvane 0xf01ff",
                                               "DeleteService corvane", "CreateService corvane"}));
    EXPECT_EQ(std::count_if(actions.begin(), actions.end(),
                            [](const std::string& a) { return a.rfind("ControlService", 0) == 0; }),
              0);
    const auto record = ServiceRecord(kWideServiceName);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->marked_for_deletion);
    EXPECT_EQ(record->state, SM_STATE_STOPPED);
    EXPECT_EQ(std::u16string(record->image_path), platform::Utf8ToUtf16(driver_.string()));
  }
}

// No stop is sent, so a running service stays listed after its deletion
// until it stops: the creation fails and nothing is written.
TEST_F(DriverInstallTest, OverARunningServiceWhoseDeletionStaysPendingAnswers204) {
  SeedService(kWideServiceName, SM_STATE_RUNNING);
  const std::size_t before = ServiceManagerCalls().size();
  EXPECT_EQ(DriverService::Install(kServiceName, "320000", driver_), kServiceMissing);
  EXPECT_EQ(Actions(ServiceManagerCallsSince(before)),
            (std::vector<std::string>{"OpenService corvane 0xf01ff", "DeleteService corvane",
                                      "CreateService corvane"}));
  const auto record = ServiceRecord(kWideServiceName);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->marked_for_deletion);
  EXPECT_EQ(record->state, SM_STATE_RUNNING);
  EXPECT_EQ(std::u16string(record->image_path), u"/old/corvane.sys");
  EXPECT_FALSE(StoredRegistryValue(kServiceKey, u"SupportedFeatures"));

  ASSERT_TRUE(SmControlSetState(kWideServiceName.c_str(), SM_STATE_STOPPED));
  EXPECT_FALSE(ServiceRecord(kWideServiceName));
  EXPECT_EQ(DriverService::Install(kServiceName, "320000", driver_), kOk);
}

TEST_F(DriverInstallTest, AValueNotWrittenDeletesTheNewServiceAndAnswers210) {
  const std::u16string values[] = {u"SupportedFeatures", u"DefaultInstance", u"Altitude",
                                   u"Flags"};
  for (std::size_t failing = 0; failing < std::size(values); ++failing) {
    SCOPED_TRACE(platform::Utf16ToUtf8(values[failing]));
    SmControlReset();
    SmControlFailRegistryValue(values[failing].c_str(), SM_ERROR_ACCESS_DENIED);
    EXPECT_EQ(DriverService::Install(kServiceName, "320000", driver_), kRegistryNotWritten);
    const std::vector<std::string> actions = Actions(ServiceManagerCalls());
    // The writes stop at the failing value; then the new service is deleted.
    EXPECT_EQ(SetValueCalls(actions).size(), failing + 1);
    const std::vector<std::string> last(actions.end() - 2, actions.end());
    EXPECT_EQ(last, (std::vector<std::string>{"OpenService corvane 0xf01ff",
                                              "DeleteService corvane"}));
    EXPECT_FALSE(ServiceRecord(kWideServiceName));  // gone, with its key, once no handle held it
    EXPECT_EQ(SmControlOpenHandles(), 0u);
  }
}

// With the roll-back's deletion refused, the service stays: the values
// written before the failing one are still there, as written.
TEST_F(DriverInstallTest, TheLibraryRemovesNoValueWrittenBeforeTheFailure) {
  SmControlFailRegistryValue(u"Flags", SM_ERROR_ACCESS_DENIED);
  SmControlFail(SM_FAULT_DELETE, SM_ERROR_ACCESS_DENIED, 1);
  EXPECT_EQ(DriverService::Install(kServiceName, "320000", driver_), kRegistryNotWritten);
  ASSERT_TRUE(ServiceRecord(kWideServiceName));
  EXPECT_EQ(StoredRegistryValue(kServiceKey, u"SupportedFeatures"), Dword(11));
  EXPECT_EQ(StoredRegistryValue(kInstancesKey, u"DefaultInstance"), Sz(kWideServiceName));
  EXPECT_EQ(StoredRegistryValue(kInstanceKey, u"Altitude"), Sz(u"320000"));
  EXPECT_FALSE(StoredRegistryValue(kInstanceKey, u"Flags"));
  EXPECT_EQ(DriverService::IsInstalled(kServiceName), kServiceMissing);
}

TEST_F(DriverInstallTest, WithoutARegularDriverFileAnswers200AndTouchesNothing) {
  boost::filesystem::create_directory(tmp_ / "directory");
  SeedService(kWideServiceName, SM_STATE_RUNNING);
  const std::size_t before = ServiceManagerCalls().size();
  for (const auto& path : {tmp_ / "missing.sys", tmp_ / "directory"}) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(DriverService::Install(kServiceName, "320000", path), kDriverFileMissing);
  }
  EXPECT_TRUE(ServiceManagerCallsSince(before).empty());
  const auto record = ServiceRecord(kWideServiceName);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, SM_STATE_RUNNING);
  EXPECT_FALSE(record->marked_for_deletion);
}

TEST_F(DriverInstallTest, AServiceNotCreatedAnswers204AfterTheOldOneWasDeleted) {
  SeedService(kWideServiceName, SM_STATE_STOPPED);
  SmControlFail(SM_FAULT_CREATE, SM_ERROR_ACCESS_DENIED, 1);
  EXPECT_EQ(DriverService::Install(kServiceName, "320000", driver_), kServiceMissing);
  EXPECT_FALSE(ServiceRecord(kWideServiceName));
  EXPECT_TRUE(SetValueCalls(ServiceManagerCalls()).empty());
}

}  // namespace
}  // namespace halvern::test
