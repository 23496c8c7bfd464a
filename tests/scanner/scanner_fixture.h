// What the scanner's tests share: a fixture around the stand-in engine and a
// few helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/recording_handler.h"
#include "scanner/scanner.h"

namespace halvern::test {

using Results = std::vector<ScanResult>;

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

struct StartedScan {
  ScanStartResult start;
  std::future<Results> future;
};

// Starts each test with a reset engine, a closed scanner, a clear latch and
// no pending scans, and leaves them so.
class ScannerTest : public ::testing::Test {
 protected:
  static constexpr int32_t kHandle = 42;

  void SetUp() override;
  void TearDown() override;

  // Opens the scanner with handle 42 and the recording handler, then clears
  // the call log.
  void Open();
  StartedScan Start(const std::string& path, const std::string& where_from = "web");

  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
};

}  // namespace halvern::test
