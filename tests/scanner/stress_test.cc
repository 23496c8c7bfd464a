// Many starts, completions in every mode, cancellations by path and a
// shutdown while scans are still starting: every started scan ends in
// exactly one fulfilled promise, with its own result or the cancelled record.
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drovix_control.h"
#include "file_protection/pending_scans.h"
#include "interface/instance.h"
#include "interface/result_codes.h"
#include "scanner/active_scans.h"
#include "scanner/scanner_fixture.h"
#include "support/temp_dir.h"

namespace halvern::test {
namespace {

struct Started {
  std::string path;
  std::string scan_id;
  std::future<Results> future;
};

class ScanStress : public ScannerTest {};

TEST_F(ScanStress, EveryStartedScanEndsInExactlyOneFulfilledPromise) {
  TempDir temp;
  const std::string real = (temp / "real.bin").string();
  WriteFile(real, "content");
  const std::vector<std::pair<std::string, int32_t>> paths = {
      {real, DROVIX_COMPLETE_ON_WORKER},
      {"/caller", DROVIX_COMPLETE_ON_CALLER},
      {"/before-return", DROVIX_COMPLETE_BEFORE_RETURN},
      {"/held", DROVIX_COMPLETE_HELD},
      {"/held-before-return", DROVIX_COMPLETE_HELD_BEFORE_RETURN},
      {"/worker", DROVIX_COMPLETE_ON_WORKER},
  };
  for (const auto& [path, mode] : paths) {
    DrovixStandin_SetCompletionMode(path.c_str(), mode);
    if (path != real) DrovixStandin_SetScriptedResult(path.c_str(), ResultJson(path, 0).c_str());
  }
  DrovixStandin_SetLateCompletion(1);
  Open();

  constexpr int kStarters = 8;
  constexpr int kMaxPerStarter = 250;
  std::atomic<bool> stop_helpers{false};
  std::atomic<int> started_count{0};
  std::atomic<int> starters_done{0};
  std::vector<std::vector<Started>> started(kStarters);
  std::vector<std::thread> threads;
  for (int t = 0; t < kStarters; ++t) {
    threads.emplace_back([&, t] {
      struct Done {
        std::atomic<int>& count;
        ~Done() { ++count; }
      } done{starters_done};
      for (int i = 0; i < kMaxPerStarter; ++i) {
        const std::string& path = paths[static_cast<std::size_t>(t + i) % paths.size()].first;
        std::promise<Results> promise;
        std::future<Results> future = promise.get_future();
        const ScanStartResult start = Scanner::ScanAsync(File{path, "stress"}, std::move(promise));
        if (start.code == HV_SCANNER_NOT_OPEN) return;  // shutting down
        ASSERT_EQ(start.code, HV_OK);
        started[static_cast<std::size_t>(t)].push_back({path, start.scan_id, std::move(future)});
        ++started_count;
      }
    });
  }
  std::thread releaser([&] {
    while (!stop_helpers) {
      DrovixStandin_ReleaseHeld();
      std::this_thread::yield();
    }
  });
  std::thread canceller([&] {
    for (std::size_t i = 0; !stop_helpers; ++i) {
      MutexLock api(&ApiMutex);
      if (!Scanner::IsInitialized()) continue;
      Scanner::CancelScan(paths[i % paths.size()].first);
    }
  });

  EXPECT_TRUE(WaitUntil([&] {
    return started_count >= kStarters * kMaxPerStarter / 2 || starters_done == kStarters;
  }));
  {
    MutexLock api(&ApiMutex);
    EXPECT_EQ(Scanner::Shutdown(), HV_OK);
  }
  for (std::thread& thread : threads) thread.join();
  stop_helpers = true;
  releaser.join();
  canceller.join();

  // Each id's promise was fulfilled once, through a completion or a
  // cancellation that found it registered. A completion that found nothing
  // may only come after that (late, after a cancel): one before it would be a
  // completion handled before its registration was in place.
  std::map<std::string, int> fulfilments;
  std::map<std::string, uint64_t> fulfilled_at;
  for (const CompletionEvent& c : handler_->Completions()) {
    if (c.fulfilled) fulfilled_at[c.scan_id] = c.sequence;
    fulfilments[c.scan_id] += c.fulfilled;
  }
  for (const CancellationEvent& c : handler_->Cancellations()) {
    if (c.fulfilled) fulfilled_at[c.scan_id] = c.sequence;
    fulfilments[c.scan_id] += c.fulfilled;
  }
  int early_and_lost = 0;
  for (const CompletionEvent& c : handler_->Completions()) {
    early_and_lost += !c.fulfilled && c.sequence < fulfilled_at[c.scan_id];
  }
  EXPECT_EQ(early_and_lost, 0);
  std::size_t total = 0;
  for (auto& per_starter : started) {
    for (Started& s : per_starter) {
      ++total;
      const auto results = Await(s.future);
      ASSERT_TRUE(results) << "no value for " << s.scan_id << " of " << s.path;
      ASSERT_EQ(results->size(), 1u);
      const ScanResult& r = results->front();
      if (r.status != kScanStatusCancelled) {
        EXPECT_EQ(r.file_path, s.path) << s.scan_id;
      }
      EXPECT_EQ(fulfilments[s.scan_id], 1) << s.scan_id;
    }
  }
  EXPECT_EQ(fulfilments.size(), total);  // ids are unique, and nothing else was fulfilled
  EXPECT_GT(total, 0u);
  EXPECT_EQ(ActiveScans::Instance().Size(), 0u);
  EXPECT_EQ(PendingScans::Instance().Size(), 0u);
  EXPECT_EQ(DrovixStandin_InFlight(), 0u);
  EXPECT_EQ(DrovixStandin_IdsOutstanding(), 0u);
}

}  // namespace
}  // namespace halvern::test
