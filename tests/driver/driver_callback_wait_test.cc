// A disconnect while file events wait inside the events: it returns at once,
// no callback begins after it, and the callbacks in progress finish with the
// events they hold, which go only once the last of them has left.
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "driver/driver_client_fixture.h"

namespace halvern::test {
namespace {

constexpr int kHeldEvents = 3;

// Releases the events, if they still exist, when the test leaves early.
struct ReleaseHeld {
  std::weak_ptr<RecordingEvents> events;
  ~ReleaseHeld() {
    if (auto held = events.lock()) held->Release();
  }
};

using DriverCallbackWaitTest = DriverClientTest;

TEST_F(DriverCallbackWaitTest, NoCallbackRunsWhenNoneWasDelivered) {
  ASSERT_EQ(Connect(), kOk);
  auto waited = std::async(std::launch::async, DriverClient::WaitUntilNoCallbackRuns);
  EXPECT_EQ(waited.wait_for(kWait), std::future_status::ready);
}

TEST_F(DriverCallbackWaitTest, DisconnectReturnsWhileEventsWaitAndTheyFinishSafelyAfterwards) {
  // Ahead of the release, so that a test that leaves early releases the
  // events before these futures wait for their threads.
  std::future<int32_t> disconnected;
  std::future<FileVerdict> late;
  std::future<void> waited;
  const ReleaseHeld release{events_};
  ASSERT_EQ(Connect(), kOk);
  events_->Hold();
  std::vector<uint64_t> tickets;
  for (int i = 0; i < kHeldEvents; ++i) {
    tickets.push_back(CorvaneStandin_PostFileEvent(u"/d/held", u"web", 1));
    ASSERT_NE(tickets.back(), 0u);
  }
  ASSERT_TRUE(events_->WaitEntered(kHeldEvents));
  // File protection lets go of its events at its stop; the callbacks hold them.
  const std::weak_ptr<RecordingEvents> held = events_;
  events_.reset();

  // On another thread, so that a disconnect that waited fails the test.
  disconnected = std::async(std::launch::async, DriverClient::Disconnect);
  ASSERT_EQ(disconnected.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(disconnected.get(), kOk);

  // Nothing begins after the disconnect; a callback admitted before it that
  // enters only now finds no events.
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/d/late", u"web", 1), CORVANE_NO_VERDICT);
  late = std::async(std::launch::async, [] {
    const FilterFileEvent event{u"/d/late", 0, u"web"};
    return DriverClient::OnFileEvent(&event, 1);
  });
  ASSERT_EQ(late.wait_for(kWait), std::future_status::ready);
  EXPECT_EQ(late.get(), FileVerdict::Allow);
  ASSERT_FALSE(held.expired());
  EXPECT_EQ(held.lock()->FileEvents().size(), static_cast<std::size_t>(kHeldEvents));

  waited = std::async(std::launch::async, DriverClient::WaitUntilNoCallbackRuns);
  EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held.lock()->Release();
  ASSERT_EQ(waited.wait_for(kWait), std::future_status::ready);
  // Every callback had let go of the events before it stopped being counted.
  EXPECT_TRUE(held.expired());
  for (const uint64_t ticket : tickets) {
    EXPECT_EQ(CorvaneStandin_WaitTicket(ticket, kWaitMs, nullptr), CORVANE_TICKET_DROPPED);
  }
}

}  // namespace
}  // namespace halvern::test
