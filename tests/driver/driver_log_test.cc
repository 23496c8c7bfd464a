// The driver's log lines in the library's log.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "driver/driver_client_fixture.h"
#include "interface/host_log.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

using DriverLogTest = DriverClientTest;

TEST_F(DriverLogTest, LevelsMapOntoTheLogWithThePrefix) {
  struct Case {
    int32_t level;
    const char16_t* message;
    LogLine expected;
  };
  const Case cases[] = {
      {0, u"m", {HvLogLevelDebug, "Corvane. m"}},
      {1, u"m", {HvLogLevelError, "Corvane. m"}},
      {2, u"m", {HvLogLevelWarning, "Corvane. m"}},
      {3, u"m", {HvLogLevelInfo, "Corvane. m"}},
      {7, u"m", {HvLogLevelError, "Corvane message with unknown level: 7, Corvane. m"}},
      {-1, u"m", {HvLogLevelError, "Corvane message with unknown level: -1, Corvane. m"}},
      {256, u"m", {HvLogLevelDebug, "Corvane. m"}},  // only the low 8 bits choose
      {259, u"m", {HvLogLevelInfo, "Corvane. m"}},
      {0x7FFFFFFF, u"m",
       {HvLogLevelError, "Corvane message with unknown level: 2147483647, Corvane. m"}},
      {2, u" a {} b {0} ", {HvLogLevelWarning, "Corvane.  a {} b {0} "}},  // as it came
      {3, u"", {HvLogLevelInfo, "Corvane. "}},
  };
  LogCapture capture([](HvOnLogEvent cb) { SetLogger(cb); });
  ASSERT_EQ(Connect(), kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    capture.Clear();
    ASSERT_EQ(CorvaneStandin_DeliverLog(c.level, c.message), 0);
    EXPECT_EQ(capture.Lines(), std::vector<LogLine>{c.expected});
  }
}

}  // namespace
}  // namespace halvern::test
