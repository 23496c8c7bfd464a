// What the scanner's tests share: a fixture around the stand-in engine and a
// few helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/recording_handler.h"
#include "scanner/scanner.h"

namespace halvern {
// Readable failures for results and files.
void PrintTo(const ScanResult& result, std::ostream* out);
void PrintTo(const File& file, std::ostream* out);
}  // namespace halvern

namespace halvern::test {

using Results = ScanResults;

// The stand-in engine's call log, one entry per call.
std::vector<std::string> EngineCalls();

// A result text of one element; every key present.
std::string ResultJson(const std::string& path, int32_t status, int32_t error_id = 0);

// The future's value, or nothing when it is not ready in time or holds an
// exception (a broken promise).
std::optional<Results> Await(std::future<Results>& future,
                             std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Polls until `condition` holds; false after `timeout`, so that a fault fails
// the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Starts each test with a reset engine, a closed scanner, a clear latch and
// no pending scans, and leaves them so.
class ScannerTest : public ::testing::Test {
 protected:
  static constexpr int32_t kHandle = 42;

  void SetUp() override;
  void TearDown() override;

  // Opens the scanner with handle 42 and `handler_`, then clears the call
  // log.
  void Open();
  // Shuts the scanner down and tells the handler that it has returned.
  void Shutdown();
  ScanStartResult Start(const std::string& path, const std::string& where_from = "web");

  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
};

}  // namespace halvern::test
