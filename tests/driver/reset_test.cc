// Reset: it closes the connection, waits for callbacks in progress and
// forgets everything, so that every test starts from the defaults.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "driver/corvane_fixture.h"

namespace halvern::test {
namespace {

TEST_F(CorvaneTest, ResetForgetsEverything) {
  ASSERT_EQ(CorvaneStandin_SetDriverThreads(1), 0);
  CorvaneStandin_SetInitStatus(5);
  CorvaneStandin_SetDisconnectStatus(-1);
  ASSERT_EQ(ConnectRecorder(), 5);
  const uint64_t ticket = CorvaneStandin_PostFileEvent(u"/f", u"web", 4);
  ASSERT_EQ(CorvaneStandin_WaitTicket(ticket, kWaitMs, nullptr), CORVANE_TICKET_DELIVERED);

  CorvaneStandin_Reset();
  EXPECT_EQ(CorvaneStandin_DeliverLog(0, u"line"), -1);
  EXPECT_EQ(CorvaneStandin_WaitTicket(ticket, 0, nullptr), CORVANE_TICKET_UNKNOWN);
  unsigned char bytes[sizeof(FilterConfig)];
  EXPECT_EQ(CorvaneStandin_ReceivedConfig(bytes), -1);
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_SERVICE_NAME)), std::nullopt);
  EXPECT_EQ(TakeText(CorvaneStandin_CallLog()), "");
  EXPECT_EQ(ConnectRecorder(), 0);

  // Back to the default number of threads: two events wait inside at once.
  const ReleaseOnExit release;
  Recorder::Get().Hold();
  CorvaneStandin_PostFileEvent(u"/a", u"web", 1);
  CorvaneStandin_PostFileEvent(u"/b", u"web", 2);
  EXPECT_TRUE(Recorder::Get().WaitEntered(3));  // with the one delivered before
  Recorder::Get().Release();
  EXPECT_EQ(ClientDisconnect(), 0);
}

TEST_F(CorvaneTest, ResetWaitsForCallbacksInProgress) {
  const ReleaseOnExit release;
  ASSERT_EQ(ConnectRecorder(), 0);
  Recorder::Get().Hold();
  CorvaneStandin_PostFileEvent(u"/held", u"web", 1);
  ASSERT_TRUE(Recorder::Get().WaitEntered(1));

  std::atomic<std::size_t> returned_at_reset{99};
  std::thread reset([&] {
    CorvaneStandin_Reset();
    returned_at_reset = Recorder::Get().Returned();
  });
  // Released only once the reset has closed the connection, so a reset that
  // did not wait would have returned before the callback.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (CorvaneStandin_DeliverLog(0, u"probe") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  Recorder::Get().Release();
  reset.join();
  EXPECT_EQ(returned_at_reset.load(), 1u);
  EXPECT_EQ(CorvaneStandin_CallbacksInProgress(), 0u);
}

}  // namespace
}  // namespace halvern::test
