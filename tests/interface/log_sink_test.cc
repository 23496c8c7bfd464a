#include "interface/host_log.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "support/log_capture.h"

namespace halvern {
namespace {

using test::LogCapture;
using test::LogLine;

LogCapture::Installer ViaSetLogger() {
  return [](HvOnLogEvent cb) { SetLogger(cb); };
}

TEST(LogSink, EmittersWithoutCallbackDoNothing) {
  SetLogger(nullptr);
  LogDebug("a");
  LogError("b");
  SetLogger(nullptr);  // clearing an empty sink changes nothing
  LogCapture capture(ViaSetLogger());
  EXPECT_TRUE(capture.Lines().empty());
}

TEST(LogSink, DeliversEachLevelAndTheWholeText) {
  LogCapture capture(ViaSetLogger());
  LogDebug("debug");
  LogInfo("info");
  LogWarning("warning");
  LogError("error");
  const std::string with_nul("before\0after", 12);
  LogInfo(with_nul);
  LogInfo(std::string_view("cut-here", 3));  // not followed by a NUL
  const std::vector<LogLine> expected = {
      {HvLogLevelDebug, "debug"},  {HvLogLevelInfo, "info"}, {HvLogLevelWarning, "warning"},
      {HvLogLevelError, "error"},  {HvLogLevelInfo, with_nul}, {HvLogLevelInfo, "cut"},
  };
  EXPECT_EQ(capture.Lines(), expected);
}

// Threads log in a loop while another thread replaces and clears the callback.
// A callback is marked allowed before it is installed and retired only after
// the replacing SetLogger returned: any call that finds its callback retired
// began after that return, which the sink must never let happen.
std::atomic<bool> allowed[2];
std::atomic<long> calls[2];
std::atomic<int> violations{0};

template <int N>
void Callback(HvLogLevel level, const char*, size_t length) {
  calls[N].fetch_add(1, std::memory_order_relaxed);
  if (!allowed[N].load() || length != 4 || level != HvLogLevelInfo) violations.fetch_add(1);
}

TEST(LogSink, ReplacementIsSafeAgainstConcurrentLines) {
  const HvOnLogEvent callbacks[2] = {&Callback<0>, &Callback<1>};
  std::atomic<bool> stop{false};
  std::vector<std::thread> loggers;
  for (int i = 0; i < 6; ++i) {
    loggers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) LogInfo("line");
    });
  }
  int installed = -1;
  for (int round = 0; round < 900; ++round) {
    const int next = round % 3 == 2 ? -1 : round % 3;  // A, B, none, A, B, none, ...
    if (next >= 0) allowed[next] = true;
    const long before = next >= 0 ? calls[next].load() : 0;
    SetLogger(next >= 0 ? callbacks[next] : nullptr);
    if (installed >= 0) allowed[installed] = false;
    installed = next;
    // Let lines reach the new callback before replacing it again, so that
    // replacements really overlap calls in progress.
    for (int spin = 0; next >= 0 && calls[next].load() == before && spin < 100000; ++spin) {
      std::this_thread::yield();
    }
  }
  stop = true;
  for (auto& t : loggers) t.join();
  SetLogger(nullptr);
  EXPECT_GT(calls[0].load(), 0);
  EXPECT_GT(calls[1].load(), 0);
  EXPECT_EQ(violations.load(), 0);
}

}  // namespace
}  // namespace halvern
