// Asynchronous scans through the stand-in engine: real results, every way a
// completion can arrive, refusals and cancellation by path.
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/result_codes.h"
#include "drovix_control.h"
#include "interface/host_log.h"
#include "interface/instance.h"
#include "interface/lifecycle.h"
#include "scanner/active_scans.h"
#include "scanner/pending_scans.h"
#include "scanner/scanner_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace halvern::test {
namespace {

// The doubled backslash is one character in the string, which makes the text 68 characters long.
constexpr const char* kEicar =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

class Scans : public ScannerTest {
 protected:
  // Nothing is left registered once every scan has ended.
  void ExpectNothingLeft() {
    // Covers both registries on the scanner's side and, on the engine's side, the ids it handed
    // out that have not gone back through AV_Free.
    EXPECT_EQ(ActiveScans::Instance().Size(), 0u);
    EXPECT_EQ(PendingScans::Instance().Size(), 0u);
    EXPECT_EQ(DrovixStandin_IdsOutstanding(), 0u);
  }
};

// Scans real files, so the engine reads and hashes the contents itself instead of answering with a
// scripted text. In "split", 65526 filler bytes come first, which leaves ten characters of the
// signature at the end of one chunk and the other 58 at the start of the next.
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
    SCOPED_TRACE(c.name);
    const std::string path = (temp / c.name).string();
    WriteFile(path, c.content);
    ScanStartResult scan = Start(path);
    ASSERT_EQ(scan.code, kOk);
    const auto results = Await(scan.results);
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 1u);
    const ScanResult& r = results->front();
    EXPECT_EQ(r.file_path, path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.file_size, c.content.size());
    EXPECT_EQ(r.hash.size(), 64u);
    // "split" states no expected hash, so for that case only the length of 64 characters is
    // checked.
    if (!c.hash.empty()) {
      EXPECT_EQ(r.hash, c.hash);
    }
    EXPECT_EQ(r.action_taken, 0);
  }
  // A file that does not exist is no refusal: the scan still yields a future, and the failure
  // arrives through it as one record whose status is neither clean (0) nor infected (3) and whose
  // details are filled in.
  ScanStartResult missing = Start((temp / "missing").string());
  const auto results = Await(missing.results);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 1u);
  EXPECT_NE(results->front().status, 0);
  EXPECT_NE(results->front().status, 3);
  EXPECT_FALSE(results->front().details.empty());
  ExpectNothingLeft();
}

TEST_F(Scans, StartCallsTheEngineWithTheFileAndReleasesTheId) {
  // Holding the completion keeps the scan registered until the last assertions have looked at both
  // registries.
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  Open();
  ScanStartResult scan = Start("/dir/f.exe", "https://origin/f.exe");
  ASSERT_EQ(scan.code, kOk);
  EXPECT_FALSE(scan.scan_id.empty());
  EXPECT_TRUE(scan.results.valid());
  // The comparison is exact and ordered: the start carries handle 42, the path and the origin, and
  // the id goes back to the engine straight afterwards although the scan is still running. From
  // then on the scanner must work from its own copy of the id.
  EXPECT_EQ(EngineCalls(), (std::vector<std::string>{
                               "AV_Scan_Async 42 /dir/f.exe https://origin/f.exe 0 0",
                               "AV_Free " + scan.scan_id}));
  EXPECT_TRUE(ActiveScans::Instance().Contains(scan.scan_id));
  EXPECT_TRUE(PendingScans::Instance().Contains(scan.scan_id));
  EXPECT_EQ(DrovixStandin_IdsOutstanding(), 0u);
}

// However the completion arrives, the future gets it, and whatever was
// registered is gone afterwards.
TEST_F(Scans, EveryCompletionModeFulfilsTheFutureOnce) {
  struct Case {
    const char* name;
    int32_t mode;
  };
  const Case cases[] = {
      {"worker", DROVIX_COMPLETE_ON_WORKER},
      {"caller", DROVIX_COMPLETE_ON_CALLER},
      {"before return", DROVIX_COMPLETE_BEFORE_RETURN},
      {"held", DROVIX_COMPLETE_HELD},
      {"start held", DROVIX_COMPLETE_START_HELD},
  };
  Open();
  const std::string json = ResultJson("/f", 3);
  DrovixStandin_SetScriptedResult("/f", json.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrovixStandin_SetCompletionMode("/f", c.mode);
    std::thread releaser;
    // In this mode ScanAsync itself blocks inside the engine, so the release has to come from a
    // second thread; this one would never get to it.
    if (c.mode == DROVIX_COMPLETE_START_HELD) {
      releaser = std::thread([] {
        EXPECT_TRUE(WaitUntil([] { return DrovixStandin_StartsHeld() > 0; }));
        DrovixStandin_ReleaseStarts();
      });
    }
    ScanStartResult scan = Start("/f");
    // Joined before the assertion below, because a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable terminates the process.
    if (releaser.joinable()) releaser.join();
    ASSERT_EQ(scan.code, kOk);
    // Both modes leave the completion held after the start has returned. That gives a moment at
    // which the promise must still be registered, and exactly one completion to release by hand.
    // The other three modes deliver unaided.
    if (c.mode == DROVIX_COMPLETE_HELD || c.mode == DROVIX_COMPLETE_START_HELD) {
      ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() > 0; }));
      EXPECT_TRUE(PendingScans::Instance().Contains(scan.scan_id));
      EXPECT_EQ(DrovixStandin_ReleaseHeld(), 1u);
    }
    const auto results = Await(scan.results);
    ASSERT_TRUE(results);
    // The expected value comes from the scanner's own parser, so this checks that the text reached
    // the future, not how the text is parsed.
    EXPECT_EQ(*results, Scanner::ParseResults(json, nullptr));
    ExpectNothingLeft();
  }
  EXPECT_TRUE(handler_->Cancellations().empty());
}

// A completion with an id nobody registered comes while a start is inside the
// engine: it waits for that start, which then reads it on its own thread.
TEST_F(Scans, UnknownCompletionDuringAStartIsReadWhenTheStartReturns) {
  Open();
  DrovixStandin_SetScriptedResult("/f", ResultJson("/f", 0).c_str());
  DrovixStandin_SetCompletionMode("/f", DROVIX_COMPLETE_HELD_BEFORE_RETURN);
  std::thread::id starter_thread;
  std::future<Results> results;
  std::thread starter([&] {
    starter_thread = std::this_thread::get_id();
    ScanStartResult scan = Scanner::ScanAsync(File{"/f", "web"});
    EXPECT_EQ(scan.code, kOk);
    results = std::move(scan.results);
  });
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() > 0; }));  // the start is inside

  Scanner::OnScanResult("unknown", ResultJson("/u", 0, 401).c_str());
  EXPECT_TRUE(handler_->TokenErrors().empty());  // parked
  // Lets the held completion of "/f" through, after which the start returns and its thread reads
  // what was parked.
  DrovixStandin_ReleaseHeld();
  // The join also makes `results` and `starter_thread` readable here, as the starter wrote both
  // without a lock.
  starter.join();

  EXPECT_EQ(Await(results), Scanner::ParseResults(ResultJson("/f", 0), nullptr));
  const auto token_errors = handler_->TokenErrorEvents();
  ASSERT_EQ(token_errors.size(), 1u);
  EXPECT_EQ(token_errors[0].code, 401);
  // Tells a parked completion from one read on the spot: the latter would carry the id of this
  // thread, which called OnScanResult.
  EXPECT_EQ(token_errors[0].thread, starter_thread);
  ExpectNothingLeft();
}

// With no start inside the engine there is nothing to wait for, so the unknown completion is read
// during the call and its event is there when the call returns. Null arguments must add no event.
TEST_F(Scans, CompletionWithoutRegistrationIsStillReadForTokenErrors) {
  Open();
  Scanner::OnScanResult("unknown", ResultJson("/u", 0, 401).c_str());
  EXPECT_EQ(handler_->TokenErrors(), std::vector<int32_t>{401});
  Scanner::OnScanResult(nullptr, nullptr);  // nothing escapes, nothing breaks
  EXPECT_EQ(handler_->TokenErrors(), std::vector<int32_t>{401});
  ExpectNothingLeft();
}

// Both scans report 403, but only the one that sets the latch raises the event, which gives one
// 403 for two results. SetToken clears the latch, so the third scan's 403 is raised again and the
// list becomes 403, 403.
TEST_F(Scans, ConcurrentTokenErrorsRaiseTheEventOnceUntilANewToken) {
  Open();
  DrovixStandin_SetScriptedResult("/t", ResultJson("/t", 0, 403).c_str());
  DrovixStandin_SetCompletionMode("/t", DROVIX_COMPLETE_HELD);
  ScanStartResult first = Start("/t");
  ScanStartResult second = Start("/t");
  ASSERT_EQ(first.code, kOk);
  ASSERT_EQ(second.code, kOk);
  // Waits for both completions to be held, so that one release sets them off together and they
  // compete for the latch.
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() >= 2; }));
  DrovixStandin_ReleaseHeld();  // both on worker threads at once
  // A result with a token error gives the waiter an empty list; the future is still fulfilled, so
  // nobody waits for ever.
  EXPECT_EQ(Await(first.results), Results{});
  EXPECT_EQ(Await(second.results), Results{});
  EXPECT_EQ(handler_->TokenErrors(), std::vector<int32_t>{403});
  EXPECT_EQ(TokenErrorLatch.load(), 1);

  Scanner::SetToken("token");
  DrovixStandin_SetCompletionMode("/t", DROVIX_COMPLETE_ON_WORKER);
  ScanStartResult third = Start("/t");
  ASSERT_EQ(third.code, kOk);
  EXPECT_EQ(Await(third.results), Results{});
  EXPECT_EQ(handler_->TokenErrors(), (std::vector<int32_t>{403, 403}));
}

TEST_F(Scans, RefusalsCallNoEngineAndLeaveNothingToWaitFor) {
  // Closed scanner: 6.
  ScanStartResult closed = Start("/f");
  EXPECT_EQ(closed.code, kScannerNotOpen);
  EXPECT_TRUE(closed.scan_id.empty());
  EXPECT_FALSE(closed.results.valid());
  EXPECT_TRUE(EngineCalls().empty());

  // Latch set: 303.
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  Open();
  // The returned future is dropped with the temporary, but the scan stays registered because its
  // completion is held.
  ASSERT_EQ(Start("/in-flight").code, kOk);
  DrovixStandin_ClearCallLog();
  // Sets the latch directly, so that it is set while a scan is still in flight and no completion
  // has to arrive first.
  TokenErrorLatch.store(1);
  ScanStartResult refused = Start("/f");
  EXPECT_EQ(refused.code, kScanRefused);
  EXPECT_TRUE(refused.scan_id.empty());
  EXPECT_FALSE(refused.results.valid());
  EXPECT_TRUE(EngineCalls().empty());
  // The one entry in each registry is "/in-flight": the refused start neither added an entry nor
  // disturbed the existing one.
  EXPECT_EQ(ActiveScans::Instance().Size(), 1u);
  EXPECT_EQ(PendingScans::Instance().Size(), 1u);
}

TEST_F(Scans, NoIdFromTheEngineIsARefusalThatLeavesNothingWaiting) {
  Open();
  LogCapture capture([](HvOnLogEvent cb) { SetLogger(cb); });
  for (const int32_t fault : {DROVIX_ID_NULL, DROVIX_ID_EMPTY}) {
    SCOPED_TRACE(fault);
    // Drops the lines of the previous round, so that the comparison below proves exactly one log
    // line for each refusal.
    capture.Clear();
    DrovixStandin_SetIdFault(fault);
    ScanStartResult scan = Start("/f");
    EXPECT_EQ(scan.code, kScanRefused);
    EXPECT_TRUE(scan.scan_id.empty());
    EXPECT_FALSE(scan.results.valid());
    EXPECT_EQ(capture.Lines(),
              (std::vector<LogLine>{{HvLogLevelError, "Scanning engine gave no scan id"}}));
    ExpectNothingLeft();
  }
}

// Starts the same path twice with different origins, so that the event's file shows which of the
// two scans was cancelled.
TEST_F(Scans, CancelByPathCancelsTheFirstExactMatchOnlyAfterFulfillingIt) {
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  Open();
  ScanStartResult first = Start("/dir/f", "a");
  ScanStartResult second = Start("/dir/f", "b");
  ASSERT_EQ(first.code, kOk);
  ASSERT_EQ(second.code, kOk);
  DrovixStandin_ClearCallLog();

  // Near misses: another case, a trailing slash, the parent directory and a trailing space. None
  // may match, since paths are compared character by character.
  for (const char* other : {"/dir/F", "/dir/f/", "/dir", "/dir/f "}) Scanner::CancelScan(other);
  EXPECT_TRUE(EngineCalls().empty());
  EXPECT_TRUE(handler_->Cancellations().empty());

  Scanner::CancelScan("/dir/f");
  const auto cancellations = handler_->Cancellations();
  ASSERT_EQ(cancellations.size(), 1u);
  const CancellationEvent& c = cancellations[0];
  EXPECT_FALSE(c.still_pending);  // told after the promise was fulfilled
  // The event is raised on the thread that called CancelScan, before that call returns.
  EXPECT_EQ(c.thread, std::this_thread::get_id());
  EXPECT_EQ(EngineCalls(), std::vector<std::string>{"AV_Cancel_ScanEx 42 " + c.scan_id});
  EXPECT_EQ(ActiveScans::Instance().Size(), 1u);

  // The test does not assume which of two equal paths is found first. It takes the id from the
  // event and sorts the two starts by it.
  ScanStartResult& cancelled = c.scan_id == first.scan_id ? first : second;
  ScanStartResult& running = c.scan_id == first.scan_id ? second : first;
  EXPECT_EQ(c.file, (File{"/dir/f", &cancelled == &first ? "a" : "b"}));
  EXPECT_EQ(Await(cancelled.results), Results{CancelledScanResult()});
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() >= 1; }));
  EXPECT_EQ(DrovixStandin_ReleaseHeld(), 1u);  // the cancelled one never completes
  ASSERT_TRUE(Await(running.results));
  ExpectNothingLeft();
}

TEST_F(Scans, LateCompletionAfterCancelChangesNothingForTheWaiter) {
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  // Makes the engine deliver the completion even though the scan has been cancelled, which it
  // otherwise drops.
  DrovixStandin_SetLateCompletion(1);
  DrovixStandin_SetScriptedResult("/f", ResultJson("/f", 3).c_str());
  Open();
  ScanStartResult scan = Start("/f");
  ASSERT_EQ(scan.code, kOk);
  // The completion must already be held when the cancel comes, so that there is one to deliver
  // late.
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() >= 1; }));
  Scanner::CancelScan("/f");
  // The checks below prove something only once the late completion has been through the scanner.
  // Its status 3 must neither replace the cancelled record nor lead to a second event.
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_CompletionsDelivered() == 1; }));
  EXPECT_EQ(Await(scan.results), Results{CancelledScanResult()});
  EXPECT_EQ(handler_->Cancellations().size(), 1u);
  ExpectNothingLeft();
}

// A cancel of a path whose start is still inside the engine waits for the
// start to register, then cancels it: the engine is told, the event is
// raised, and the waiter receives the cancelled record, not the result.
TEST_F(Scans, CancelWhileTheStartIsInsideTheEngineIsNotLost) {
  Open();
  DrovixStandin_SetScriptedResult("/m", ResultJson("/m", 3).c_str());
  DrovixStandin_SetCompletionMode("/m", DROVIX_COMPLETE_START_HELD);
  ScanStartResult scan;
  std::thread starter([&] { scan = Scanner::ScanAsync(File{"/m", "web"}); });
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_StartsHeld() == 1; }));
  std::thread canceller([] {
    // Held for the whole cancel, including its wait for the start. The start must therefore be
    // able to finish without this mutex, or neither join below would return.
    MutexLock api(&ApiMutex);
    Scanner::CancelScan("/m");
  });
  // Releases the start only once the cancel is known to be waiting. Otherwise the start could
  // register first, and the test would cover an ordinary cancel.
  ASSERT_TRUE(WaitUntil([] { return ActiveScans::Instance().CancelsWaiting() == 1; }));
  DrovixStandin_ReleaseStarts();
  starter.join();
  canceller.join();

  ASSERT_EQ(scan.code, kOk);
  EXPECT_EQ(Await(scan.results), Results{CancelledScanResult()});
  const auto calls = EngineCalls();
  // Searches the log instead of comparing all of it, as it also holds the start and the release of
  // the id.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "AV_Cancel_ScanEx 42 " + scan.scan_id),
            calls.end());
  const auto cancellations = handler_->Cancellations();
  ASSERT_EQ(cancellations.size(), 1u);
  EXPECT_EQ(cancellations[0].scan_id, scan.scan_id);
  EXPECT_EQ(DrovixStandin_InFlight(), 0u);  // the held completion was dropped
  ExpectNothingLeft();
}

// The same race, but the completion arrives while the start is inside the
// engine: the result stands and nothing is cancelled.
TEST_F(Scans, CancelWhileTheStartIsInsideTheEngineLetsAnArrivedResultStand) {
  Open();
  const std::string json = ResultJson("/m", 3);
  DrovixStandin_SetScriptedResult("/m", json.c_str());
  // Here the completion itself is held inside the start, so it reaches the scanner before
  // AV_Scan_Async returns. With DROVIX_COMPLETE_START_HELD, as in the test above, the cancel comes
  // first.
  DrovixStandin_SetCompletionMode("/m", DROVIX_COMPLETE_HELD_BEFORE_RETURN);
  ScanStartResult scan;
  std::thread starter([&] { scan = Scanner::ScanAsync(File{"/m", "web"}); });
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() == 1; }));
  std::thread canceller([] {
    MutexLock api(&ApiMutex);
    Scanner::CancelScan("/m");
  });
  ASSERT_TRUE(WaitUntil([] { return ActiveScans::Instance().CancelsWaiting() == 1; }));
  // The start has been logged by now, so what remains to be logged is the release of the id. An
  // AV_Cancel_ScanEx would show up as a second entry below.
  DrovixStandin_ClearCallLog();
  DrovixStandin_ReleaseHeld();  // the completion is parked, then the start returns
  starter.join();
  canceller.join();

  ASSERT_EQ(scan.code, kOk);
  EXPECT_EQ(Await(scan.results), Scanner::ParseResults(json, nullptr));
  EXPECT_EQ(EngineCalls(), std::vector<std::string>{"AV_Free " + scan.scan_id});
  EXPECT_TRUE(handler_->Cancellations().empty());
  ExpectNothingLeft();
}

// Shutdown waits for a start that is inside the engine, refusing new ones
// meanwhile; the waiting start's own completion still reaches its future.
TEST_F(Scans, ShutdownWaitsForStartsUnderWay) {
  Open();
  DrovixStandin_SetScriptedResult("/f", ResultJson("/f", 0).c_str());
  DrovixStandin_SetCompletionMode("/f", DROVIX_COMPLETE_HELD_BEFORE_RETURN);
  std::future<Results> results;
  std::thread starter([&] {
    ScanStartResult scan = Scanner::ScanAsync(File{"/f", "web"});
    EXPECT_EQ(scan.code, kOk);
    results = std::move(scan.results);
  });
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() > 0; }));
  std::thread stopper([this] { Shutdown(); });
  ASSERT_TRUE(WaitUntil([] { return ActiveScans::Instance().Closing(); }));
  // While closing, the scanner already refuses starts with the code of a closed one, yet it counts
  // as initialized until the start under way has finished.
  EXPECT_EQ(Start("/g").code, kScannerNotOpen);
  EXPECT_TRUE(Scanner::IsInitialized());
  DrovixStandin_ReleaseHeld();
  starter.join();
  stopper.join();
  EXPECT_EQ(Await(results), Scanner::ParseResults(ResultJson("/f", 0), nullptr));
  EXPECT_FALSE(Scanner::IsInitialized());
  ExpectNothingLeft();
}

// A handler whose token-error call blocks until the test opens its gate.
class GatedHandler : public RecordingHandler {
 public:
  // Records before it blocks, so a test can see the event while the call is still in progress.
  void OnTokenError(int32_t code) override {
    RecordingHandler::OnTokenError(code);
    opened_.wait();
  }
  // May be called once for each handler, as a second set_value throws std::future_error. Calls
  // that come after it pass straight through.
  void Open() { gate_.set_value(); }

 private:
  std::promise<void> gate_;
  // Must stay below `gate_`, from which it is initialized, since members are initialized in the
  // order of declaration. It is shared so that several threads may wait on it.
  std::shared_future<void> opened_ = gate_.get_future().share();
};

// A start that hands on an early completion (here with a slow token-error
// callback) is still under way: Shutdown waits for it, so that once Shutdown
// has returned no outcome reaches the handler and the latch stays clear.
TEST_F(Scans, NothingReachesTheHandlerAfterShutdownReturned) {
  auto gated = std::make_shared<GatedHandler>();
  // Must come before Open, which passes `handler_` to Init.
  handler_ = gated;
  Open();
  // "/b": registered, its completion held, a token error 401 that the engine
  // still delivers after a cancel.
  DrovixStandin_SetScriptedResult("/b", ResultJson("/b", 0, 401).c_str());
  DrovixStandin_SetCompletionMode("/b", DROVIX_COMPLETE_HELD);
  DrovixStandin_SetLateCompletion(1);
  // "/a": held inside AV_Scan_Async until its completion (403) has returned.
  DrovixStandin_SetScriptedResult("/a", ResultJson("/a", 0, 403).c_str());
  DrovixStandin_SetCompletionMode("/a", DROVIX_COMPLETE_HELD_BEFORE_RETURN);
  ScanStartResult b = Start("/b");
  ASSERT_EQ(b.code, kOk);
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() == 1; }));
  ScanStartResult a;
  std::thread starter([&] { a = Scanner::ScanAsync(File{"/a", "web"}); });
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() == 2; }));
  // Has to return while "/a" is still inside the engine, because the release that lets "/a" go on
  // comes after it.
  Scanner::CancelScan("/b");  // its late completion is parked behind "/a"'s start
  ASSERT_TRUE(WaitUntil([] { return DrovixStandin_CompletionsDelivered() == 1; }));
  DrovixStandin_ReleaseHeld();  // "/a" completes early, then its start returns
  // Once the 403 is recorded, the starter is blocked at the gate with its start unfinished, which
  // is the state that Shutdown must wait out.
  ASSERT_TRUE(WaitUntil([&] { return gated->TokenErrors().size() == 1; }));

  std::thread stopper([this] { Shutdown(); });
  ASSERT_TRUE(WaitUntil([] { return ActiveScans::Instance().Closing(); }));
  // Opened only after the shutdown has begun closing. If the gate opened earlier, the start could
  // finish first and Shutdown would have nothing to wait for.
  gated->Open();
  starter.join();
  stopper.join();

  EXPECT_EQ(gated->EventsAfterShutdown(), 0);
  // The 403 had set the latch, so a value of 0 shows that it was cleared and that no late outcome
  // set it again.
  EXPECT_EQ(TokenErrorLatch.load(), 0);
  EXPECT_EQ(gated->TokenErrors(), std::vector<int32_t>{403});  // the 401 found the latch set
  ASSERT_EQ(a.code, kOk);
  EXPECT_EQ(Await(a.results), Results{});
  EXPECT_EQ(Await(b.results), Results{CancelledScanResult()});
  ExpectNothingLeft();
}

TEST_F(Scans, UnloadForgetsScansAndAbandonsWaitingPromises) {
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  Open();
  ScanStartResult scan = Start("/f");
  ASSERT_EQ(scan.code, kOk);
  // Unloads without a Shutdown while a scan is still waiting.
  OnLibraryUnload();
  EXPECT_EQ(ActiveScans::Instance().Size(), 0u);
  EXPECT_EQ(PendingScans::Instance().Size(), 0u);
  // A wait of zero seconds suffices: destroying an unfulfilled promise makes its future ready at
  // once, and get then throws a broken-promise error instead of blocking.
  ASSERT_EQ(scan.results.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_THROW(scan.results.get(), std::future_error);
  OnLibraryLoad();
}

}  // namespace
}  // namespace halvern::test
