// Many starts, completions in every mode, cancellations by path (also of
// paths whose starts are still inside the engine) and a shutdown while scans
// are still starting: every started scan's future receives exactly one value,
// its own result or the cancelled record, one cancellation event stands for
// each cancelled record, and nothing reaches the handler after the shutdown.
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "drovix_control.h"
#include "interface/instance.h"
#include "scanner/active_scans.h"
#include "scanner/pending_scans.h"
#include "scanner/scanner_fixture.h"
#include "support/temp_dir.h"

namespace halvern::test {
namespace {

struct Started {
  std::string path;
  std::string scan_id;
  std::future<Results> results;
};

class ScanStress : public ScannerTest {};

TEST_F(ScanStress, EveryStartedScanEndsInExactlyOneValue) {
  TempDir temp;
  const std::string real = (temp / "real.bin").string();
  WriteFile(real, "content");
  const std::vector<std::pair<std::string, int32_t>> paths = {
      {real, DROVIX_COMPLETE_ON_WORKER},
      {"/caller", DROVIX_COMPLETE_ON_CALLER},
      {"/before-return", DROVIX_COMPLETE_BEFORE_RETURN},
      {"/held", DROVIX_COMPLETE_HELD},
      {"/held-before-return", DROVIX_COMPLETE_HELD_BEFORE_RETURN},
      {"/start-held", DROVIX_COMPLETE_START_HELD},
      {"/worker", DROVIX_COMPLETE_ON_WORKER},
  };
  for (const auto& [path, mode] : paths) {
    DrovixStandin_SetCompletionMode(path.c_str(), mode);
    // The real file gets no scripted text, so the engine scans its contents.
    if (path != real) DrovixStandin_SetScriptedResult(path.c_str(), ResultJson(path, 0).c_str());
  }
  // Cancelled scans still get their completion, which must not give a future a second value.
  DrovixStandin_SetLateCompletion(1);
  Open();

  constexpr int kStarters = 8;
  constexpr int kMaxPerStarter = 250;
  std::atomic<bool> stop_helpers{false};
  std::atomic<int> started_count{0};
  std::atomic<int> starters_done{0};
  // Each starter appends to its own vector, so no lock is needed; the vectors are read after the
  // threads are joined.
  std::vector<std::vector<Started>> started(kStarters);
  std::vector<std::thread> threads;
  for (int t = 0; t < kStarters; ++t) {
    threads.emplace_back([&, t] {
      // Counts the starter as done on every way out, including the return inside a failed ASSERT,
      // so the wait below need not run into its timeout.
      struct Done {
        std::atomic<int>& count;
        ~Done() { ++count; }
      } done{starters_done};
      for (int i = 0; i < kMaxPerStarter; ++i) {
        // Eight starters step through seven paths from different offsets: starter 2 begins at
        // "/before-return", and starter 7 wraps round to the real file. The modes are thus mixed
        // at any moment.
        const std::string& path = paths[static_cast<std::size_t>(t + i) % paths.size()].first;
        ScanStartResult start = Scanner::ScanAsync(File{path, "stress"});
        if (start.code == kScannerNotOpen) return;  // shutting down
        ASSERT_EQ(start.code, kOk);
        started[static_cast<std::size_t>(t)].push_back(
            {path, start.scan_id, std::move(start.results)});
        ++started_count;
      }
    });
  }
  std::thread releaser([&] {
    while (!stop_helpers) {
      DrovixStandin_ReleaseStarts();
      DrovixStandin_ReleaseHeld();
      std::this_thread::yield();
    }
  });
  std::thread canceller([&] {
    for (std::size_t i = 0; !stop_helpers; ++i) {
      // Taken anew in each round, so that Shutdown can get in between. While it is held, the
      // scanner cannot close between the check and the cancel.
      MutexLock api(&ApiMutex);
      if (!Scanner::IsInitialized()) continue;
      Scanner::CancelScan(paths[i % paths.size()].first);
    }
  });

  EXPECT_TRUE(WaitUntil([&] {
    // Goes on at 1000 of the 2000 possible starts, normally with starters still at work, or as
    // soon as all of them have ended.
    return started_count >= kStarters * kMaxPerStarter / 2 || starters_done == kStarters;
  }));
  {
    MutexLock api(&ApiMutex);
    Shutdown();
  }
  for (std::thread& thread : threads) thread.join();
  // The helpers stop only now, because Shutdown waits for starts inside the engine, and the held
  // modes let those return only when the releaser frees them.
  stop_helpers = true;
  releaser.join();
  canceller.join();

  std::set<std::string> cancelled_ids;
  for (const CancellationEvent& c : handler_->Cancellations()) {
    EXPECT_FALSE(c.still_pending) << c.scan_id;
    EXPECT_TRUE(cancelled_ids.insert(c.scan_id).second) << "cancelled twice: " << c.scan_id;
  }
  std::size_t total = 0, cancelled = 0;
  std::set<std::string> ids;
  for (auto& per_starter : started) {
    for (Started& s : per_starter) {
      ++total;
      EXPECT_TRUE(ids.insert(s.scan_id).second) << s.scan_id;
      const auto results = Await(s.results);
      ASSERT_TRUE(results) << "no value for " << s.scan_id << " of " << s.path;
      ASSERT_EQ(results->size(), 1u);
      const ScanResult& r = results->front();
      if (r.status == kScanStatusCancelled) {
        ++cancelled;
        // Checks the pairing from the side of the records: a cancelled record needs an event with
        // its id, and a real result must have none.
        EXPECT_EQ(cancelled_ids.count(s.scan_id), 1u) << s.scan_id;
      } else {
        EXPECT_EQ(r.file_path, s.path) << s.scan_id;
        EXPECT_EQ(cancelled_ids.count(s.scan_id), 0u) << s.scan_id;
      }
    }
  }
  // Closes the other direction: ids are unique and each cancelled record has its event, so equal
  // counts leave no event without a record.
  EXPECT_EQ(cancelled, cancelled_ids.size());
  EXPECT_GT(total, 0u);
  EXPECT_EQ(handler_->EventsAfterShutdown(), 0);
  EXPECT_TRUE(handler_->TokenErrors().empty());
  EXPECT_EQ(ActiveScans::Instance().Size(), 0u);
  EXPECT_EQ(PendingScans::Instance().Size(), 0u);
  EXPECT_EQ(DrovixStandin_InFlight(), 0u);
  EXPECT_EQ(DrovixStandin_IdsOutstanding(), 0u);
}

}  // namespace
}  // namespace halvern::test
