#include "platform/fair_mutex.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace halvern {
namespace {

// Returns once `count` threads wait in `mu`'s Lock.
void WaitForWaiters(FairMutex& mu, std::size_t count) {
  while (mu.Waiting() < count) std::this_thread::yield();
}

// Starts a thread that takes `mu` and, holding it, appends `name` to
// `order`; returns once it waits in the queue. REQUIRES: `mu` held by the
// caller, with `queued` threads waiting already.
std::thread QueueRecorder(FairMutex& mu, std::vector<std::string>& order, std::string name,
                          std::size_t queued) {
  std::thread thread([&mu, &order, name] {
    FairMutexLock lock(&mu);
    order.push_back(name);
  });
  WaitForWaiters(mu, queued + 1);
  return thread;
}

// Threads that queued while the lock was held get it in the order they
// came, each once the one before it has let go.
TEST(FairMutex, GrantsQueuedThreadsInTheOrderTheyCame) {
  constexpr int kRounds = 50;
  constexpr int kThreads = 6;
  int out_of_order = 0;
  for (int round = 0; round < kRounds; ++round) {
    FairMutex mu;
    std::vector<std::string> order;
    std::vector<std::string> expected;
    std::vector<std::thread> threads;
    mu.Lock();
    for (int i = 0; i < kThreads; ++i) {
      expected.push_back(std::to_string(i));
      threads.push_back(QueueRecorder(mu, order, expected.back(), static_cast<std::size_t>(i)));
    }
    mu.Unlock();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mu.Waiting(), 0u);
    if (order != expected) ++out_of_order;
  }
  EXPECT_EQ(out_of_order, 0) << "rounds of " << kRounds;
}

// The most holds that a relocking thread took in a row just before a
// waiter's own, in `order`.
long MostRelocksBeforeAWaiter(const std::vector<std::string>& order) {
  long most = 0;
  long run = 0;
  for (const std::string& name : order) {
    if (name == "relock") {
      ++run;
      continue;
    }
    most = std::max(most, run);
    run = 0;
  }
  return most;
}

// A thread that unlocks and locks again at once (an event's second hold)
// takes the lock ahead of a waiter at most FairMutex::kPasses times: the
// waiters still go in their order, and the relocking thread cannot keep
// them waiting.
TEST(FairMutex, ARelockingThreadPassesAWaiterAtMostKPassesTimes) {
  constexpr int kRounds = 100;
  constexpr int kWaiters = 4;
  constexpr int kRelocks = 20;
  int unfair_rounds = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FairMutex mu;
    std::vector<std::string> order;
    std::vector<std::thread> waiters;
    mu.Lock();
    for (int i = 0; i < kWaiters; ++i) {
      waiters.push_back(QueueRecorder(mu, order, "w" + std::to_string(i), static_cast<std::size_t>(i)));
    }
    for (int i = 0; i < kRelocks; ++i) {
      mu.Unlock();
      mu.Lock();
      order.push_back("relock");
    }
    mu.Unlock();
    for (std::thread& waiter : waiters) waiter.join();
    std::vector<std::string> waiters_seen;
    std::copy_if(order.begin(), order.end(), std::back_inserter(waiters_seen),
                 [](const std::string& name) { return name != "relock"; });
    ASSERT_EQ(waiters_seen, (std::vector<std::string>{"w0", "w1", "w2", "w3"}));
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kWaiters + kRelocks));
    if (MostRelocksBeforeAWaiter(order) > FairMutex::kPasses) ++unfair_rounds;
  }
  EXPECT_EQ(unfair_rounds, 0) << "rounds of " << kRounds;
}

// Under contention no two threads hold the lock at once, and no hold is
// lost (ThreadSanitizer also sees the guarded counter's accesses ordered).
TEST(FairMutex, ExcludesUnderContention) {
  constexpr int kThreads = 8;
  constexpr int kHolds = 2000;
  FairMutex mu;
  int counter = 0;
  std::atomic<int> inside{0};
  std::atomic<int> most_inside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kHolds; ++i) {
        FairMutexLock lock(&mu);
        const int now = inside.fetch_add(1) + 1;
        most_inside.store(std::max(most_inside.load(), now));
        ++counter;
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, kThreads * kHolds);
  EXPECT_EQ(most_inside.load(), 1);
  EXPECT_EQ(mu.Waiting(), 0u);
}

}  // namespace
}  // namespace halvern
