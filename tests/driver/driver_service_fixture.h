// The minifilter service's tests start from an empty simulated manager, with
// a driver file in a fresh directory, and end with every handle and key that
// an operation opened closed again.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "driver/service_manager_state.h"
#include "support/temp_dir.h"

namespace halvern::test {

inline constexpr char kServiceName[] = "corvane";
inline const std::u16string kWideServiceName = u"corvane";
inline const std::u16string kServiceKey = u"SYSTEM\\CurrentControlSet\\Services\\corvane";
inline const std::u16string kInstancesKey = kServiceKey + u"\\Instances";
inline const std::u16string kInstanceKey = kInstancesKey + u"\\corvane";

class DriverServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SmControlReset();
    WriteFile(driver_, "driver image");
  }
  void TearDown() override {
    EXPECT_EQ(SmControlOpenHandles(), 0u);
    SmControlReset();
  }

  TempDir tmp_;
  const boost::filesystem::path driver_ = tmp_ / "corvane.sys";
};

}  // namespace halvern::test
