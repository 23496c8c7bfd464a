// Deliveries on the calling thread: what reaches each callback, NULL texts
// passed through, and nothing while no connection is open.
#include <thread>

#include <gtest/gtest.h>

#include "driver/corvane_fixture.h"

namespace halvern::test {
namespace {

Text16 Of(const char16_t* text) { return text ? Text16(text) : std::nullopt; }

TEST_F(CorvaneTest, FileEventReachesTheCallbackAsGiven) {
  struct Case {
    const char* name;
    const char16_t* path;
    const char16_t* where_from;
    uint32_t process_id;
  };
  const Case cases[] = {
      {"both texts", u"/home/u/\u00e9t\u00e9.exe", u"https://example.test/a", 4},
      {"empty texts", u"", u"", 0},
      {"null path", nullptr, u"web", 5},
      {"null origin", u"/f", nullptr, 0xFFFFFFFF},
      {"both null", nullptr, nullptr, 7},
  };
  ASSERT_EQ(ConnectRecorder(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder::Get().Clear();
    EXPECT_EQ(CorvaneStandin_DeliverFileEvent(c.path, c.where_from, c.process_id),
              VerdictFor(c.process_id));
    const auto calls = Recorder::Get().FileEvents();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, Of(c.path));
    EXPECT_EQ(calls[0].where_from, Of(c.where_from));
    EXPECT_EQ(calls[0].process_id, c.process_id);
    EXPECT_NE(calls[0].reserved, 0u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  }
  EXPECT_EQ(CorvaneStandin_CallbacksInProgress(), 0u);
}

TEST_F(CorvaneTest, NoticeReachesTheCallbackBeforeTheDeliveryReturns) {
  struct Case {
    const char* name;
    const char16_t* path;
    uint8_t flag;
  };
  const Case cases[] = {
      {"flag 1", u"/blocked.exe", 1},
      {"flag 0", u"/f", 0},
      {"other flag", u"/f", 255},
      {"null path", nullptr, 1},
  };
  ASSERT_EQ(ConnectRecorder(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder::Get().Clear();
    CorvaneStandin_DeliverFileEventDone(c.path, c.flag);
    const auto calls = Recorder::Get().Notices();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, Of(c.path));
    EXPECT_EQ(calls[0].flag, c.flag);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  }
}

TEST_F(CorvaneTest, LogLineReachesTheCallbackBeforeTheDeliveryReturns) {
  struct Case {
    const char* name;
    int32_t level;
    const char16_t* message;
  };
  const Case cases[] = {
      {"level 0", 0, u"debug line"},
      {"level 3", 3, u"  spaced \u00e9 "},
      {"unmapped level", -7, u"x"},
      {"level beyond 8 bits", 0x103, u""},
      {"null message", 1, nullptr},
  };
  ASSERT_EQ(ConnectRecorder(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder::Get().Clear();
    EXPECT_EQ(CorvaneStandin_DeliverLog(c.level, c.message), 0);
    const auto calls = Recorder::Get().Logs();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].level, c.level);
    EXPECT_EQ(calls[0].message, Of(c.message));
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  }
}

TEST_F(CorvaneTest, NothingIsDeliveredWithoutAConnection) {
  for (const bool was_connected : {false, true}) {
    SCOPED_TRACE(was_connected ? "after a disconnect" : "never connected");
    Fresh();
    if (was_connected) {
      ASSERT_EQ(ConnectRecorder(), 0);
      ASSERT_EQ(ClientDisconnect(), 0);
    }
    EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/f", u"web", 4), CORVANE_NO_VERDICT);
    CorvaneStandin_DeliverFileEventDone(u"/f", 1);
    EXPECT_EQ(CorvaneStandin_DeliverLog(3, u"line"), -1);
    const uint64_t ticket = CorvaneStandin_PostFileEvent(u"/f", u"web", 4);
    ASSERT_NE(ticket, 0u);
    EXPECT_EQ(CorvaneStandin_WaitTicket(ticket, kWaitMs, nullptr), CORVANE_TICKET_REFUSED);
    EXPECT_TRUE(Recorder::Get().FileEvents().empty());
    EXPECT_TRUE(Recorder::Get().Notices().empty());
    EXPECT_TRUE(Recorder::Get().Logs().empty());
  }
}

}  // namespace
}  // namespace halvern::test
