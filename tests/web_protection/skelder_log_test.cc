// The engine's log lines as the host receives them: prefix, trimming, level.
#include <string>

#include <gtest/gtest.h>

#include "interface/host_log.h"
#include "support/log_capture.h"
#include "web_protection/skelder_log.h"

namespace halvern {
namespace {

TEST(SkelderLog, LinesArePrefixedTrimmedAndLevelled) {
  test::LogCapture capture([](HvOnLogEvent cb) { SetLogger(cb); });
  struct Case {
    bool init;
    int64_t value;  // level or code
    const char* message;
    HvLogLevel level;
    std::string text;
  } const cases[] = {
      {false, 0, "line\r\n", HvLogLevelDebug, "Skelder. line"},
      {false, 1, "", HvLogLevelInfo, "Skelder."},
      {false, 1, " \t\r\n", HvLogLevelInfo, "Skelder."},
      {false, 1, nullptr, HvLogLevelInfo, "Skelder."},
      {false, 1, "  inner  blanks stay ", HvLogLevelInfo, "Skelder.   inner  blanks stay"},
      {false, 2, "braces {} and {0} stay", HvLogLevelWarning, "Skelder. braces {} and {0} stay"},
      {false, 3, "three", HvLogLevelError, "Skelder. three"},
      {false, 7, "seven", HvLogLevelError, "Skelder. seven"},
      {false, 0xFFFFFFFF, "max", HvLogLevelError, "Skelder. max"},
      {true, -5, "init failed\n", HvLogLevelInfo, "Skelder INIT. [-5] init failed"},
      {true, 3, "any code is info", HvLogLevelInfo, "Skelder INIT. [3] any code is info"},
      {true, 0, "", HvLogLevelInfo, "Skelder INIT. [0]"},
      {true, 1, nullptr, HvLogLevelInfo, "Skelder INIT. [1]"},
      {true, 2, "{}", HvLogLevelInfo, "Skelder INIT. [2] {}"},
  };
  for (const auto& c : cases) {
    capture.Clear();
    if (c.init) {
      OnSkelderInitLog(static_cast<int32_t>(c.value), c.message);
    } else {
      OnSkelderLog(static_cast<uint32_t>(c.value), c.message);
    }
    const std::vector<test::LogLine> expected = {{c.level, c.text}};
    EXPECT_EQ(capture.Lines(), expected) << c.text;
  }
}

}  // namespace
}  // namespace halvern
