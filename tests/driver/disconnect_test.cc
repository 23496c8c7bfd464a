// ClientDisconnect while a file event waits inside its callback: it returns
// at once, nothing begins after it, and the late verdict is dropped.
#include <future>

#include <gtest/gtest.h>

#include "driver/corvane_fixture.h"

namespace halvern::test {
namespace {

void ExpectNothingBegins() {
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/late", u"web", 9), CORVANE_NO_VERDICT);
  CorvaneStandin_DeliverFileEventDone(u"/late", 1);
  EXPECT_EQ(CorvaneStandin_DeliverLog(1, u"late"), -1);
  EXPECT_EQ(CorvaneStandin_WaitTicket(CorvaneStandin_PostFileEvent(u"/late", u"web", 9), kWaitMs,
                                      nullptr),
            CORVANE_TICKET_REFUSED);
}

TEST_F(CorvaneTest, DisconnectDoesNotWaitForABlockedCallback) {
  struct Case {
    const char* name;
    bool on_driver_thread;
    bool reconnect;  // a new connection is open when the callback returns
  };
  const Case cases[] = {
      {"caller's thread", false, false},
      {"driver thread", true, false},
      {"caller's thread, reconnected meanwhile", false, true},
      {"driver thread, reconnected meanwhile", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    std::future<uint8_t> delivered;
    std::future<int32_t> disconnected;
    const ReleaseOnExit release;
    ASSERT_EQ(ConnectRecorder(), 0);
    Recorder::Get().Hold();
    uint64_t ticket = 0;
    if (c.on_driver_thread) {
      ticket = CorvaneStandin_PostFileEvent(u"/held", u"web", 5);
    } else {
      delivered = std::async(std::launch::async, CorvaneStandin_DeliverFileEvent, u"/held", u"web", 5);
    }
    ASSERT_TRUE(Recorder::Get().WaitEntered(1));
    EXPECT_EQ(CorvaneStandin_CallbacksInProgress(), 1u);

    // On another thread, so that a disconnect that waited fails the test.
    disconnected = std::async(std::launch::async, ClientDisconnect);
    ASSERT_EQ(disconnected.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(disconnected.get(), 0);
    ExpectNothingBegins();
    if (c.reconnect) {
      ASSERT_EQ(ConnectRecorder(), 0);
    }
    EXPECT_EQ(Recorder::Get().Returned(), 0u);
    EXPECT_EQ(CorvaneStandin_CallbacksInProgress(), 1u);

    Recorder::Get().Release();
    if (c.on_driver_thread) {
      EXPECT_EQ(CorvaneStandin_WaitTicket(ticket, kWaitMs, nullptr), CORVANE_TICKET_DROPPED);
    } else {
      ASSERT_EQ(delivered.wait_for(kWait), std::future_status::ready);
      EXPECT_EQ(delivered.get(), CORVANE_NO_VERDICT);  // the callback answered VerdictFor(5)
    }
    EXPECT_EQ(Recorder::Get().Returned(), 1u);
    EXPECT_EQ(Recorder::Get().FileEvents().size(), 1u);
    EXPECT_TRUE(Recorder::Get().Notices().empty());
    EXPECT_TRUE(Recorder::Get().Logs().empty());
    EXPECT_EQ(CorvaneStandin_CallbacksInProgress(), 0u);
  }
}

TEST_F(CorvaneTest, QueuedEventsAreRefusedOnceTheirConnectionCloses) {
  const ReleaseOnExit release;
  ASSERT_EQ(CorvaneStandin_SetDriverThreads(1), 0);
  ASSERT_EQ(ConnectRecorder(), 0);
  Recorder::Get().Hold();
  const uint64_t running = CorvaneStandin_PostFileEvent(u"/running", u"web", 1);
  ASSERT_TRUE(Recorder::Get().WaitEntered(1));
  const uint64_t queued = CorvaneStandin_PostFileEvent(u"/queued", u"web", 2);
  ASSERT_EQ(ClientDisconnect(), 0);
  ASSERT_EQ(ConnectRecorder(), 0);  // a new connection does not take the old one's events

  Recorder::Get().Release();
  EXPECT_EQ(CorvaneStandin_WaitTicket(running, kWaitMs, nullptr), CORVANE_TICKET_DROPPED);
  EXPECT_EQ(CorvaneStandin_WaitTicket(queued, kWaitMs, nullptr), CORVANE_TICKET_REFUSED);
  EXPECT_EQ(Recorder::Get().FileEvents().size(), 1u);
}

}  // namespace
}  // namespace halvern::test
