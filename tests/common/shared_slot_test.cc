// A callable replaced while another thread calls it: the call in progress
// finishes with the callable it took, whose state lives until that call ends;
// later calls see the new one; the old one is freed once nobody holds it.
#include "common/shared_slot.h"

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace halvern {
namespace {

// Counts its live copies, so that a test sees when the held state is freed.
struct Tracked {
  explicit Tracked(std::atomic<int>* counter) : live(counter) { ++*live; }
  Tracked(const Tracked& other) : live(other.live) { ++*live; }
  ~Tracked() { --*live; }
  std::atomic<int>* live;
};

TEST(CallbackSlot, ACallInProgressKeepsTheCallableItTook) {
  std::atomic<int> live{0};
  CallbackSlot<int()> slot;
  EXPECT_EQ(slot.Get(), nullptr);

  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  {
    Tracked state(&live);
    slot.Set([state, &entered, released] {
      entered.set_value();
      released.wait();
      return state.live->load();  // reads the state that the replacement must not free
    });
  }
  std::future<int> call = std::async(std::launch::async, [&] { return (*slot.Get())(); });
  entered.get_future().wait();
  slot.Set([] { return -1; });
  EXPECT_EQ((*slot.Get())(), -1);
  EXPECT_EQ(live.load(), 1);  // still held by the call in progress
  release.set_value();
  EXPECT_EQ(call.get(), 1);
  EXPECT_EQ(live.load(), 0);  // freed with the last holder

  slot.Set(nullptr);
  EXPECT_EQ(slot.Get(), nullptr);
}

TEST(SharedSlot, ConcurrentLoadsAndStoresSeeWholeValues) {
  SharedSlot<const int> slot(std::make_shared<const int>(0));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        const std::shared_ptr<const int> value = slot.Load();
        if (value && (*value < 0 || *value > 1000)) ++bad;
      }
    });
  }
  for (int i = 1; i <= 1000; ++i) slot.Store(i % 3 == 0 ? nullptr : std::make_shared<const int>(i));
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(*slot.Exchange(nullptr), 1000);
  EXPECT_EQ(slot.Load(), nullptr);
}

}  // namespace
}  // namespace halvern
