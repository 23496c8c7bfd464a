// The engine's log lines in the library's log.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drovix_control.h"
#include "interface/host_log.h"
#include "scanner/scanner_fixture.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

LogCapture::Installer ViaSetLogger() {
  return [](HvOnLogEvent cb) { SetLogger(cb); };
}

// The low 8 bits choose the level: 256 gives 0, an error, and 258 gives 2, an info. An unknown
// level is logged as an error that quotes the full number, so -1 is shown as -1 and not as 255.
TEST(EngineLog, LevelsMapOntoTheLogWithThePrefix) {
  struct Case {
    int32_t level;
    const char* message;
    LogLine expected;
  };
  const Case cases[] = {
      {0, "m", {HvLogLevelError, "DROVIX. m"}},
      {1, "m", {HvLogLevelWarning, "DROVIX. m"}},
      {2, "m", {HvLogLevelInfo, "DROVIX. m"}},
      {3, "m", {HvLogLevelDebug, "DROVIX. m"}},
      {7, "m", {HvLogLevelError, "Scanner message with unknown level: 7, DROVIX. m"}},
      {-1, "m", {HvLogLevelError, "Scanner message with unknown level: -1, DROVIX. m"}},
      {256, "m", {HvLogLevelError, "DROVIX. m"}},  // only the low 8 bits choose
      {258, "m", {HvLogLevelInfo, "DROVIX. m"}},
      {0, "", {HvLogLevelError, "DROVIX. "}},
      {0, nullptr, {HvLogLevelError, "DROVIX. "}},
      {2, "a {} b {0}", {HvLogLevelInfo, "DROVIX. a {} b {0}"}},  // the message is no format
  };
  LogCapture capture(ViaSetLogger());
  for (const Case& c : cases) {
    capture.Clear();
    Scanner::OnEngineLog(c.level, c.message);
    EXPECT_EQ(capture.Lines(), std::vector<LogLine>{c.expected}) << "level " << c.level;
  }
}

class EngineLogThroughTheEngine : public ScannerTest {};

TEST_F(EngineLogThroughTheEngine, LinesFromEngineThreadsReachTheLogAlsoAfterShutdown) {
  Open();
  LogCapture capture(ViaSetLogger());
  DrovixStandin_EmitLog(1, "open");
  ASSERT_EQ(Scanner::Shutdown(), 0);
  // The scanner is closed by now, yet the engine's line must still arrive.
  DrovixStandin_EmitLog(3, "closed");
  EXPECT_EQ(capture.Lines(), (std::vector<LogLine>{{HvLogLevelWarning, "DROVIX. open"},
                                                   {HvLogLevelDebug, "DROVIX. closed"}}));
}

}  // namespace
}  // namespace halvern::test
