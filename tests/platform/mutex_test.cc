/*
 * Runs real threads against SharedMutex and CondVar, where a starved writer or a lost wakeup shows
 * as a hang rather than a failed expectation.
 */
#include "platform/mutex.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace halvern {
namespace {

// A writer gets through while readers keep taking the lock in a loop.
TEST(SharedMutex, WriterIsNotStarvedByReaders) {
  SharedMutex mu;
  std::atomic<bool> stop{false};
  int value = 0;
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        ReaderLock lock(&mu);
        volatile int seen = value;
        (void)seen;
      }
    });
  }
  for (int i = 0; i < 1000; ++i) {
    WriterLock lock(&mu);
    ++value;
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(value, 1000);
}

TEST(CondVar, WaitsUntilSignalled) {
  Mutex mu;
  CondVar cv(&mu);
  bool ready = false;
  std::thread t([&] {
    MutexLock lock(&mu);
    ready = true;
    cv.SignalAll();
  });
  {
    // When the thread signals before this lock is taken, ready is already true and the loop never
    // waits for a signal that has passed.
    MutexLock lock(&mu);
    while (!ready) cv.Wait();
  }
  t.join();
  EXPECT_TRUE(ready);
}

}  // namespace
}  // namespace halvern
