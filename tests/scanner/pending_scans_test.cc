// PendingScans: each registered promise is handed out once, a cancellation
// fulfils it with the cancelled record, and dropped promises break.
#include "scanner/pending_scans.h"

#include <future>
#include <string>

#include <gtest/gtest.h>

namespace halvern {
namespace {

// Registers promises under scan ids and watches their futures to see what PendingScans does with
// them. Register takes the promise over, so the future is the test's only view of it: it yields
// records after a take or a cancellation, and breaks when the promise is dropped unfulfilled.
std::future<ScanResults> RegisterNew(PendingScans& pending, const std::string& scan_id) {
  std::promise<ScanResults> promise;
  std::future<ScanResults> future = promise.get_future();
  pending.Register(scan_id, std::move(promise));
  return future;
}

// The zero wait keeps a future that is still pending from blocking the test; it answers false. A
// broken promise also makes the future ready, and get() then throws. get() uses the future up, so
// ask once.
bool IsBroken(std::future<ScanResults>& future) {
  if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  try {
    future.get();
  } catch (const std::future_error& e) {
    return e.code() == std::future_errc::broken_promise;
  }
  return false;
}

TEST(PendingScans, TakeAndCancelEachHandOutThePromiseOnce) {
  PendingScans pending;
  std::future<ScanResults> taken = RegisterNew(pending, "a");
  std::future<ScanResults> cancelled = RegisterNew(pending, "b");

  std::optional<std::promise<ScanResults>> promise = pending.Take("a");
  ASSERT_TRUE(promise);
  EXPECT_FALSE(pending.Take("a"));
  EXPECT_FALSE(pending.Cancel("a"));
  ScanResult found;
  found.status = 3;
  // After Take, fulfilling the promise is the caller's task.
  promise->set_value({found});
  EXPECT_EQ(taken.get(), ScanResults{found});

  EXPECT_TRUE(pending.Cancel("b"));
  EXPECT_FALSE(pending.Cancel("b"));
  EXPECT_FALSE(pending.Take("b"));
  const ScanResults cancellation = cancelled.get();
  ASSERT_EQ(cancellation.size(), 1u);
  EXPECT_EQ(cancellation[0], (ScanResult{0, "", -1, 0, "", "", 0, 0}));

  EXPECT_FALSE(pending.Take("unknown"));
  EXPECT_FALSE(pending.Cancel("unknown"));
  EXPECT_EQ(pending.Size(), 0u);
}

TEST(PendingScans, RegisterReplacesAndDestroyDropsAll) {
  PendingScans pending;
  std::future<ScanResults> replaced = RegisterNew(pending, "a");
  std::future<ScanResults> current = RegisterNew(pending, "a");
  std::future<ScanResults> other = RegisterNew(pending, "b");
  // Registering "a" again dropped the first promise, while the second one stays usable.
  EXPECT_TRUE(IsBroken(replaced));
  EXPECT_EQ(pending.Size(), 2u);
  EXPECT_TRUE(pending.Cancel("a"));
  EXPECT_EQ(current.get().size(), 1u);

  pending.Destroy();
  EXPECT_TRUE(IsBroken(other));
  EXPECT_FALSE(pending.Contains("b"));
}

}  // namespace
}  // namespace halvern
