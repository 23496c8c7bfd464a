// Asynchronous scans through the stand-in engine: real results, every way a
// completion can arrive, refusals and cancellation by path.
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drovix_control.h"
#include "file_protection/pending_scans.h"
#include "interface/lifecycle.h"
#include "interface/log.h"
#include "interface/result_codes.h"
#include "scanner/active_scans.h"
#include "scanner/scanner_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace halvern::test {
namespace {

constexpr const char* kEicar =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

class Scans : public ScannerTest {
 protected:
  // Nothing is left registered once every scan has ended.
  void ExpectNothingLeft() {
    EXPECT_EQ(ActiveScans::Instance().Size(), 0u);
    EXPECT_EQ(PendingScans::Instance().Size(), 0u);
    EXPECT_EQ(DrovixStandin_IdsOutstanding(), 0u);
  }
};

TEST_F(Scans, RealScanGivesStatusHashAndSize) {
  TempDir temp;
  // The signature straddles the engine's 64 KiB read chunks in "split".
  const std::string split = std::string(65536 - 10, 'a') + kEicar + "tail";
  struct Case {
    std::string name, content;
    int32_t status;
    std::string hash;
  };
  const Case cases[] = {
      {"clean", "hello", 0, "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"},
      {"empty", "", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"eicar", kEicar, 3, "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f"},
      {"split", split, 3, ""},
  };
  Open();
  for (const Case& c : cases) {
    const std::string path = (temp / c.name).string();
    WriteFile(path, c.content);
    StartedScan scan = Start(path);
    ASSERT_EQ(scan.start.code, HV_OK) << c.name;
    const auto results = Await(scan.future);
    ASSERT_TRUE(results) << c.name;
    ASSERT_EQ(results->size(), 1u) << c.name;
    const ScanResult& r = results->front();
    EXPECT_EQ(r.file_path, path);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.file_size, c.content.size()) << c.name;
    EXPECT_EQ(r.hash.size(), 64u) << c.name;
    if (!c.hash.empty()) {
      EXPECT_EQ(r.hash, c.hash) << c.name;
    }
    EXPECT_EQ(r.action_taken, 0);
  }
  StartedScan missing = Start((temp / "missing").string());
  const auto results = Await(missing.future);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 1u);
  EXPECT_NE(results->front().status, 0);
  EXPECT_NE(results->front().status, 3);
  EXPECT_FALSE(results->front().details.empty());
  ExpectNothingLeft();
}

TEST_F(Scans, StartCallsTheEngineWithTheFileAndReleasesTheId) {
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  Open();
  StartedScan scan = Start("/dir/f.exe", "https://origin/f.exe");
  ASSERT_EQ(scan.start.code, HV_OK);
  EXPECT_FALSE(scan.start.scan_id.empty());
  EXPECT_EQ(EngineCalls(), (std::vector<std::string>{
                               "AV_Scan_Async 42 /dir/f.exe https://origin/f.exe 0 0",
                               "AV_Free " + scan.start.scan_id}));
  EXPECT_TRUE(ActiveScans::Instance().Contains(scan.start.scan_id));
  EXPECT_TRUE(PendingScans::Instance().Contains(scan.start.scan_id));
  EXPECT_EQ(DrovixStandin_IdsOutstanding(), 0u);
}

// However the completion arrives, the future gets it, and whatever was
// registered is gone afterwards. A completion that comes before the start
// returned is handed on by the starting thread.
TEST_F(Scans, EveryCompletionModeFulfilsThePromiseOnce) {
  struct Case {
    const char* name;
    int32_t mode;
    bool on_starting_thread;
  };
  const Case cases[] = {
      {"worker", DROVIX_COMPLETE_ON_WORKER, false},
      {"caller", DROVIX_COMPLETE_ON_CALLER, true},
      {"before return", DROVIX_COMPLETE_BEFORE_RETURN, true},
      {"held", DROVIX_COMPLETE_HELD, false},
  };
  Open();
  const std::string json = ResultJson("/f", 3);
  DrovixStandin_SetScriptedResult("/f", json.c_str());
  std::size_t completions = 0;
  for (const Case& c : cases) {
    DrovixStandin_SetCompletionMode("/f", c.mode);
    StartedScan scan = Start("/f");
    ASSERT_EQ(scan.start.code, HV_OK) << c.name;
    if (c.mode == DROVIX_COMPLETE_HELD) {
      ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() > 0; }));
      EXPECT_TRUE(PendingScans::Instance().Contains(scan.start.scan_id));
      EXPECT_EQ(DrovixStandin_ReleaseHeld(), 1u);
    }
    const auto results = Await(scan.future);
    ASSERT_TRUE(results) << c.name;
    EXPECT_EQ(*results, Scanner::ParseResults(json, nullptr)) << c.name;
    ASSERT_TRUE(handler_->WaitForCompletions(++completions));
    const CompletionEvent event = handler_->Completions().back();
    EXPECT_EQ(event.scan_id, scan.start.scan_id);
    EXPECT_TRUE(event.fulfilled) << c.name;
    if (c.on_starting_thread) {
      EXPECT_EQ(event.thread, std::this_thread::get_id()) << c.name;
    }
    ExpectNothingLeft();
  }
}

// A completion with an id nobody registered comes while a start is inside the
// engine: it waits for that start, which then hands it on as well as its own.
TEST_F(Scans, UnknownCompletionDuringAStartIsHandedOnWhenTheStartReturns) {
  Open();
  DrovixStandin_SetScriptedResult("/f", ResultJson("/f", 0).c_str());
  DrovixStandin_SetCompletionMode("/f", DROVIX_COMPLETE_HELD_BEFORE_RETURN);
  std::thread::id starter_thread;
  std::promise<Results> promise;
  std::future<Results> future = promise.get_future();
  std::thread starter([&] {
    starter_thread = std::this_thread::get_id();
    EXPECT_EQ(Scanner::ScanAsync(File{"/f", "web"}, std::move(promise)).code, HV_OK);
  });
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() > 0; }));  // the start is inside

  Scanner::OnScanResult("unknown", ResultJson("/u", 0).c_str());
  EXPECT_TRUE(handler_->Completions().empty());  // parked
  DrovixStandin_ReleaseHeld();
  starter.join();

  ASSERT_TRUE(Await(future));
  const auto completions = handler_->Completions();
  ASSERT_EQ(completions.size(), 2u);
  for (const CompletionEvent& c : completions) EXPECT_EQ(c.thread, starter_thread);
  const bool unknown_first = completions[0].scan_id == "unknown";
  EXPECT_FALSE(completions[unknown_first ? 0 : 1].fulfilled);
  EXPECT_TRUE(completions[unknown_first ? 1 : 0].fulfilled);
  ExpectNothingLeft();
}

TEST_F(Scans, CompletionWithoutRegistrationIsStillReadForTokenErrors) {
  Open();
  Scanner::OnScanResult("unknown", ResultJson("/u", 0, 401).c_str());
  const auto completions = handler_->Completions();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_FALSE(completions[0].fulfilled);
  EXPECT_TRUE(completions[0].results.empty());
  EXPECT_EQ(handler_->TokenErrors(), std::vector<int32_t>{401});
  Scanner::OnScanResult(nullptr, nullptr);  // nothing escapes, nothing breaks
  EXPECT_EQ(handler_->Completions().size(), 2u);
}

TEST_F(Scans, ConcurrentTokenErrorsRaiseTheEventOnceUntilANewToken) {
  Open();
  DrovixStandin_SetScriptedResult("/t", ResultJson("/t", 0, 403).c_str());
  DrovixStandin_SetCompletionMode("/t", DROVIX_COMPLETE_HELD);
  StartedScan first = Start("/t");
  StartedScan second = Start("/t");
  ASSERT_EQ(first.start.code, HV_OK);
  ASSERT_EQ(second.start.code, HV_OK);
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() >= 2; }));
  DrovixStandin_ReleaseHeld();  // both on worker threads at once
  EXPECT_EQ(Await(first.future), Results{});
  EXPECT_EQ(Await(second.future), Results{});
  EXPECT_EQ(handler_->TokenErrors(), std::vector<int32_t>{403});
  EXPECT_EQ(TokenErrorLatch.load(), 1);

  Scanner::SetToken("token");
  DrovixStandin_SetCompletionMode("/t", DROVIX_COMPLETE_ON_WORKER);
  StartedScan third = Start("/t");
  ASSERT_EQ(third.start.code, HV_OK);
  EXPECT_EQ(Await(third.future), Results{});
  EXPECT_EQ(handler_->TokenErrors(), (std::vector<int32_t>{403, 403}));
}

TEST_F(Scans, LatchRefusesScansWithoutCallingTheEngine) {
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  Open();
  ASSERT_EQ(Start("/in-flight").start.code, HV_OK);
  DrovixStandin_ClearCallLog();
  TokenErrorLatch.store(1);
  StartedScan refused = Start("/f");
  EXPECT_EQ(refused.start.code, HV_SCAN_REFUSED);
  EXPECT_TRUE(refused.start.scan_id.empty());
  EXPECT_TRUE(EngineCalls().empty());
  EXPECT_EQ(ActiveScans::Instance().Size(), 1u);
  EXPECT_EQ(PendingScans::Instance().Size(), 1u);
}

TEST_F(Scans, ClosedScannerRefusesWithoutCallingTheEngine) {
  StartedScan scan = Start("/f");
  EXPECT_EQ(scan.start.code, HV_SCANNER_NOT_OPEN);
  EXPECT_TRUE(scan.start.scan_id.empty());
  EXPECT_TRUE(EngineCalls().empty());
}

TEST_F(Scans, NoIdFromTheEngineIsARefusalThatLeavesNothingWaiting) {
  Open();
  LogCapture capture([](HvOnLogEvent cb) { SetLogger(cb); });
  for (const int32_t fault : {DROVIX_ID_NULL, DROVIX_ID_EMPTY}) {
    capture.Clear();
    DrovixStandin_SetIdFault(fault);
    StartedScan scan = Start("/f");
    EXPECT_EQ(scan.start.code, HV_SCAN_REFUSED) << fault;
    EXPECT_TRUE(scan.start.scan_id.empty());
    // The promise was dropped: a waiter would see it broken at once.
    ASSERT_EQ(scan.future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_THROW(scan.future.get(), std::future_error);
    EXPECT_EQ(capture.Lines(),
              (std::vector<LogLine>{{HvLogLevelError, "Scanning engine gave no scan id"}}));
    ExpectNothingLeft();
  }
}

TEST_F(Scans, CancelByPathCancelsTheFirstExactMatchOnly) {
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  Open();
  StartedScan first = Start("/dir/f", "a");
  StartedScan second = Start("/dir/f", "b");
  ASSERT_EQ(first.start.code, HV_OK);
  ASSERT_EQ(second.start.code, HV_OK);
  DrovixStandin_ClearCallLog();

  for (const char* other : {"/dir/F", "/dir/f/", "/dir", "/dir/f "}) Scanner::CancelScan(other);
  EXPECT_TRUE(EngineCalls().empty());
  EXPECT_TRUE(handler_->Cancellations().empty());

  Scanner::CancelScan("/dir/f");
  const auto cancellations = handler_->Cancellations();
  ASSERT_EQ(cancellations.size(), 1u);
  const CancellationEvent& c = cancellations[0];
  EXPECT_TRUE(c.fulfilled);
  EXPECT_EQ(EngineCalls(), std::vector<std::string>{"AV_Cancel_ScanEx 42 " + c.scan_id});
  EXPECT_EQ(ActiveScans::Instance().Size(), 1u);

  StartedScan& cancelled = c.scan_id == first.start.scan_id ? first : second;
  StartedScan& running = c.scan_id == first.start.scan_id ? second : first;
  EXPECT_EQ(c.file, (File{"/dir/f", &cancelled == &first ? "a" : "b"}));
  EXPECT_EQ(Await(cancelled.future), Results{CancelledScanResult()});
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() >= 1; }));
  EXPECT_EQ(DrovixStandin_ReleaseHeld(), 1u);  // the cancelled one never completes
  ASSERT_TRUE(Await(running.future));
  ExpectNothingLeft();
}

TEST_F(Scans, LateCompletionAfterCancelChangesNothingForTheWaiter) {
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  DrovixStandin_SetLateCompletion(1);
  DrovixStandin_SetScriptedResult("/f", ResultJson("/f", 3).c_str());
  Open();
  StartedScan scan = Start("/f");
  ASSERT_EQ(scan.start.code, HV_OK);
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() >= 1; }));
  Scanner::CancelScan("/f");
  ASSERT_TRUE(handler_->WaitForCompletions(1));
  const CompletionEvent late = handler_->Completions()[0];
  EXPECT_EQ(late.scan_id, scan.start.scan_id);
  EXPECT_FALSE(late.fulfilled);
  EXPECT_NE(late.thread, std::this_thread::get_id());  // never on the cancelling thread
  EXPECT_EQ(Await(scan.future), Results{CancelledScanResult()});
  ExpectNothingLeft();
}

// Shutdown waits for a start that is inside the engine, refusing new ones
// meanwhile; the waiting start's own completion still reaches its future.
TEST_F(Scans, ShutdownWaitsForStartsUnderWay) {
  Open();
  DrovixStandin_SetScriptedResult("/f", ResultJson("/f", 0).c_str());
  DrovixStandin_SetCompletionMode("/f", DROVIX_COMPLETE_HELD_BEFORE_RETURN);
  std::promise<Results> promise;
  std::future<Results> future = promise.get_future();
  std::thread starter([&] {
    EXPECT_EQ(Scanner::ScanAsync(File{"/f", "web"}, std::move(promise)).code, HV_OK);
  });
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() > 0; }));
  std::thread stopper([] { EXPECT_EQ(Scanner::Shutdown(), HV_OK); });
  // Once a new start is refused as not open while the handle is still set,
  // the shutdown is waiting.
  ASSERT_TRUE(WaitUntil([&] { return Start("/g").start.code == HV_SCANNER_NOT_OPEN; }));
  EXPECT_TRUE(Scanner::IsInitialized());
  DrovixStandin_ReleaseHeld();
  starter.join();
  stopper.join();
  EXPECT_EQ(Await(future), Scanner::ParseResults(ResultJson("/f", 0), nullptr));
  EXPECT_FALSE(Scanner::IsInitialized());
  ExpectNothingLeft();
}

TEST_F(Scans, UnloadForgetsScansAndAbandonsWaitingPromises) {
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  Open();
  StartedScan scan = Start("/f");
  ASSERT_EQ(scan.start.code, HV_OK);
  OnLibraryUnload();
  EXPECT_EQ(ActiveScans::Instance().Size(), 0u);
  EXPECT_EQ(PendingScans::Instance().Size(), 0u);
  ASSERT_EQ(scan.future.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_THROW(scan.future.get(), std::future_error);
  OnLibraryLoad();
}

}  // namespace
}  // namespace halvern::test
