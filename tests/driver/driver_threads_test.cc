// Posted file events on the stand-in's own driver threads: many waiting at
// once, tickets and their verdicts, and the idle wait.
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "driver/corvane_fixture.h"

namespace halvern::test {
namespace {

TEST_F(CorvaneTest, SixtyFourEventsWaitInsideTheCallbackAtOnce) {
  const ReleaseOnExit release;
  ASSERT_EQ(CorvaneStandin_SetDriverThreads(64), 0);
  ASSERT_EQ(ConnectRecorder(), 0);
  Recorder::Get().Hold();
  std::map<uint64_t, uint32_t> process_of_ticket;
  for (uint32_t process_id = 1000; process_id < 1064; ++process_id) {
    const uint64_t ticket = CorvaneStandin_PostFileEvent(u"/f", u"web", process_id);
    ASSERT_NE(ticket, 0u);
    process_of_ticket[ticket] = process_id;
  }
  ASSERT_TRUE(Recorder::Get().WaitEntered(64));
  EXPECT_EQ(CorvaneStandin_CallbacksInProgress(), 64u);
  EXPECT_EQ(CorvaneStandin_WaitDriverThreadsIdle(0), -1);
  uint8_t verdict = 77;
  EXPECT_EQ(CorvaneStandin_WaitTicket(process_of_ticket.begin()->first, 0, &verdict),
            CORVANE_TICKET_WAITING);
  EXPECT_EQ(verdict, 77);

  Recorder::Get().Release();
  for (const auto& [ticket, process_id] : process_of_ticket) {
    SCOPED_TRACE(process_id);
    ASSERT_EQ(CorvaneStandin_WaitTicket(ticket, kWaitMs, &verdict), CORVANE_TICKET_DELIVERED);
    EXPECT_EQ(verdict, VerdictFor(process_id));
  }
  EXPECT_EQ(CorvaneStandin_WaitDriverThreadsIdle(kWaitMs), 0);
  EXPECT_EQ(CorvaneStandin_CallbacksInProgress(), 0u);
  std::set<std::thread::id> threads;
  for (const FileEventCall& call : Recorder::Get().FileEvents()) threads.insert(call.thread);
  EXPECT_EQ(threads.size(), 64u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(CorvaneTest, MoreEventsThanThreadsAreDeliveredInTurnWithCopiedTexts) {
  ASSERT_EQ(ConnectRecorder(), 0);
  std::vector<uint64_t> tickets;
  for (uint32_t i = 0; i < 200; ++i) {
    // The caller's texts are gone before a driver thread takes the event.
    const std::u16string path = u"/dir/file number " + std::u16string(i % 7 + 1, u'a');
    tickets.push_back(CorvaneStandin_PostFileEvent(path.c_str(), i % 2 ? nullptr : u"web", i));
  }
  for (uint32_t i = 0; i < tickets.size(); ++i) {
    SCOPED_TRACE(i);
    uint8_t verdict = 77;
    ASSERT_EQ(CorvaneStandin_WaitTicket(tickets[i], kWaitMs, &verdict), CORVANE_TICKET_DELIVERED);
    EXPECT_EQ(verdict, VerdictFor(i));
  }
  std::set<std::thread::id> threads;
  for (const FileEventCall& call : Recorder::Get().FileEvents()) {
    SCOPED_TRACE(call.process_id);
    threads.insert(call.thread);
    EXPECT_EQ(call.path, u"/dir/file number " + std::u16string(call.process_id % 7 + 1, u'a'));
    EXPECT_EQ(call.where_from, call.process_id % 2 ? std::nullopt : Text16(u"web"));
  }
  EXPECT_LE(threads.size(), 4u);  // the default number of driver threads
}

TEST_F(CorvaneTest, DriverThreadCountStaysInRange) {
  struct Case {
    uint32_t count;
    int32_t expected;
  };
  const Case cases[] = {{0, -1}, {1, 0}, {CORVANE_MAX_DRIVER_THREADS, 0},
                        {CORVANE_MAX_DRIVER_THREADS + 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(CorvaneStandin_SetDriverThreads(c.count), c.expected);
  }
}

TEST_F(CorvaneTest, UnknownTicketsAreSaidToBeUnknown) {
  uint8_t verdict = 77;
  EXPECT_EQ(CorvaneStandin_WaitTicket(0, 0, &verdict), CORVANE_TICKET_UNKNOWN);
  ASSERT_EQ(ConnectRecorder(), 0);
  const uint64_t ticket = CorvaneStandin_PostFileEvent(u"/f", u"web", 4);
  EXPECT_EQ(CorvaneStandin_WaitTicket(ticket + 1, 0, &verdict), CORVANE_TICKET_UNKNOWN);
  EXPECT_EQ(verdict, 77);
  EXPECT_EQ(CorvaneStandin_WaitTicket(ticket, kWaitMs, nullptr), CORVANE_TICKET_DELIVERED);
}

}  // namespace
}  // namespace halvern::test
