// PendingScans: each registered promise is fulfilled at most once, by a
// completion or a cancellation, and dropped promises break their futures.
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_protection/pending_scans.h"

namespace halvern {
namespace {

using Results = std::vector<ScanResult>;

std::future<Results> RegisterNew(PendingScans& pending, const std::string& scan_id) {
  std::promise<Results> promise;
  std::future<Results> future = promise.get_future();
  pending.Register(scan_id, std::move(promise));
  return future;
}

bool IsBroken(std::future<Results>& future) {
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  try {
    future.get();
  } catch (const std::future_error& e) {
    return e.code() == std::future_errc::broken_promise;
  }
  return false;
}

TEST(PendingScans, CompletionAndCancellationEachFulfilOnceAndRemove) {
  PendingScans pending;
  ScanResult found;
  found.file_path = "/f";
  found.status = 3;
  std::future<Results> completed = RegisterNew(pending, "a");
  std::future<Results> cancelled = RegisterNew(pending, "b");

  EXPECT_TRUE(pending.Complete("a", {found}));
  EXPECT_FALSE(pending.Complete("a", {}));
  EXPECT_FALSE(pending.Cancel("a"));
  EXPECT_EQ(completed.get(), Results{found});

  EXPECT_TRUE(pending.Cancel("b"));
  EXPECT_FALSE(pending.Cancel("b"));
  EXPECT_FALSE(pending.Complete("b", {found}));
  const Results cancellation = cancelled.get();
  ASSERT_EQ(cancellation.size(), 1u);
  EXPECT_EQ(cancellation[0], (ScanResult{0, "", -1, 0, "", "", 0, 0}));

  EXPECT_FALSE(pending.Complete("unknown", {}));
  EXPECT_FALSE(pending.Cancel("unknown"));
  EXPECT_EQ(pending.Size(), 0u);
}

TEST(PendingScans, RegisterReplacesAndDestroyDropsAll) {
  PendingScans pending;
  std::future<Results> replaced = RegisterNew(pending, "a");
  std::future<Results> current = RegisterNew(pending, "a");
  std::future<Results> other = RegisterNew(pending, "b");
  EXPECT_TRUE(IsBroken(replaced));
  EXPECT_EQ(pending.Size(), 2u);
  EXPECT_TRUE(pending.Complete("a", {}));
  EXPECT_EQ(current.get(), Results{});

  pending.Destroy();
  EXPECT_TRUE(IsBroken(other));
  EXPECT_FALSE(pending.Contains("b"));
}

}  // namespace
}  // namespace halvern
