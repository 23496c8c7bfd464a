/*
 * Runs one store from several threads at once and checks that no row is lost or counted twice.
 * Four inserters write rows under their own name with times 0 to 99 and publish their progress in
 * inserted_; the test thread pages through the published rows and deletes them. At the end the
 * rows left and the rows removed must add up to 400.
 */
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "history/history_fixture.h"

namespace halvern {
namespace {

using test::Entry;

constexpr int kInserters = 4;
constexpr int kRowsEach = 100;

std::string NameOf(int thread) { return "/thread-" + std::to_string(thread); }

ScanFilter RowsOf(int thread, int64_t from, int64_t to) { return ScanFilter{from, to, NameOf(thread), "", -2}; }

// One host thread pages and deletes rows that are known to be complete while
// driver-client threads keep inserting into the same store.
class ScanHistoryConcurrency : public test::HistoryTest {
 protected:
  void Insert(int thread) {
    for (int i = 0; i < kRowsEach; ++i) {
      if (history_.Insert(Entry(NameOf(thread), i)) != 0) failed_inserts_.fetch_add(1);
      // Stored after the insert returns, so a reader that acquires the value i + 1 may count on
      // the rows with times 0 to i.
      inserted_[thread].store(i + 1, std::memory_order_release);
    }
  }

  // Pages through [from, to) of `thread`'s rows, all in place, then deletes
  // them; answers how many went.
  int PageAndDelete(int thread, int from, int to) {
    const ScanFilter filter = RowsOf(thread, from, to);
    constexpr int32_t kPageSize = 7;
    int expected_time = from;
    // Times run without gaps, so expected_time tracks progress: rows [0, 20) take pages of 7, 7
    // and 6, and (20 + 6) / 7 gives 3 pages.
    for (int32_t page = 0; expected_time < to; ++page) {
      const ScanHistoryPage result = history_.Query(filter, kPageSize, page);
      EXPECT_EQ(result.code, 0);
      EXPECT_EQ(result.records_count, to - from);
      EXPECT_EQ(result.pages_count, (to - from + kPageSize - 1) / kPageSize);
      // An empty page would leave expected_time where it is, and the loop would never end.
      if (result.records.empty()) return 0;
      for (const ScanEntry& entry : result.records) EXPECT_EQ(entry.timestamp_s, expected_time++);
    }
    EXPECT_EQ(history_.Delete(filter), 0);
    return to - from;
  }

  std::array<std::atomic<int>, kInserters> inserted_{};
  std::atomic<int> failed_inserts_{0};
};

TEST_F(ScanHistoryConcurrency, EveryInsertedRowIsCountedOrWasDeleted) {
  std::vector<std::thread> inserters;
  for (int t = 0; t < kInserters; ++t) inserters.emplace_back([this, t] { Insert(t); });

  std::array<int, kInserters> deleted_up_to{};
  int removed = 0;
  auto sweep = [&] {
    for (int t = 0; t < kInserters; ++t) {
      const int complete = inserted_[t].load(std::memory_order_acquire);
      // The deleted ranges of one thread join end to end: with 30 rows gone and 45 published, this
      // takes [30, 45).
      if (complete > deleted_up_to[t]) removed += PageAndDelete(t, deleted_up_to[t], complete);
      deleted_up_to[t] = complete;
    }
  };
  int sweeps_while_inserting = 0;
  while (true) {
    bool all_done = true;
    for (const auto& count : inserted_) all_done = all_done && count.load() == kRowsEach;
    if (all_done) break;
    sweep();
    ++sweeps_while_inserting;
    // Leave part of each thread's rows in place.
    if (removed >= kInserters * kRowsEach / 2) break;
    std::this_thread::yield();
  }
  for (std::thread& thread : inserters) thread.join();

  EXPECT_EQ(failed_inserts_.load(), 0);
  EXPECT_GT(sweeps_while_inserting, 0);
  EXPECT_EQ(RowCount() + removed, kInserters * kRowsEach);
  for (int t = 0; t < kInserters; ++t) {
    EXPECT_EQ(history_.Count(RowsOf(t, deleted_up_to[t], kRowsEach)).count, kRowsEach - deleted_up_to[t]);
    EXPECT_EQ(history_.Count(RowsOf(t, 0, deleted_up_to[t])).count, 0);
  }
}

}  // namespace
}  // namespace halvern
