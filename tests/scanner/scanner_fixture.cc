#include "scanner/scanner_fixture.h"

#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/result_codes.h"
#include "drovix_control.h"
#include "scanner/pending_scans.h"

namespace halvern {

// Has to live in the namespace of ScanResult, where GoogleTest finds it by argument-dependent
// lookup.
void PrintTo(const ScanResult& r, std::ostream* out) {
  *out << "{action_taken " << r.action_taken << ", file_path \"" << r.file_path << "\", status "
       << r.status << ", error " << r.error << ", details \"" << r.details << "\", hash \""
       << r.hash << "\", file_size " << r.file_size << ", scan_duration " << r.scan_duration
       << "}";
}

void PrintTo(const File& file, std::ostream* out) {
  *out << "{\"" << file.path << "\", \"" << file.where_from << "\"}";
}

}  // namespace halvern

namespace halvern::test {

std::vector<std::string> EngineCalls() {
  char* text = DrovixStandin_CallLog();
  std::istringstream lines(text != nullptr ? text : "");
  // The stream holds its own copy of the text by now, so the engine's buffer can be given back
  // before the lines are read.
  DrovixStandin_FreeText(text);
  std::vector<std::string> calls;
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

std::string ResultJson(const std::string& path, int32_t status, int32_t error_id) {
  const nlohmann::json element = {
      {"path", path},
      {"status", status},
      {"details", {{"errorId", error_id}, {"userMessageId", 7}, {"userMessage", "message"}}},
      {"hash", "ab12"},
      {"fileSize", 10},
      {"scanDuration", 3}};
  return nlohmann::json::array({element}).dump();
}

std::optional<Results> Await(std::future<Results>& future, std::chrono::milliseconds timeout) {
  if (!future.valid() || future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
  try {
    // get uses the future up, so a second Await on the same future finds it invalid and returns
    // nothing.
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // Checked after the condition, which is therefore tried at least once, even with a timeout of
    // zero.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

void ScannerTest::SetUp() { DrovixStandin_Reset(); }

void ScannerTest::TearDown() {
  if (Scanner::IsInitialized()) Scanner::Shutdown();
  TokenErrorLatch.store(0);
  PendingScans::Instance().Destroy();
  DrovixStandin_Reset();
}

void ScannerTest::Open() {
  DrovixStandin_SetInitAnswer(kHandle);
  ASSERT_EQ(Scanner::Init(EngineSettings{{}, {}, "https://api.example", "token"}, handler_), kOk);
  DrovixStandin_ClearCallLog();
}

void ScannerTest::Shutdown() {
  EXPECT_EQ(Scanner::Shutdown(), kOk);
  // Set only after the call has returned, so events raised during the shutdown are not counted.
  handler_->MarkShutdownReturned();
}

ScanStartResult ScannerTest::Start(const std::string& path, const std::string& where_from) {
  return Scanner::ScanAsync(File{path, where_from});
}

}  // namespace halvern::test
