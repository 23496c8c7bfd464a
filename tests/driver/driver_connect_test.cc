// Connecting the driver client: the record and texts FilterInit receives,
// the pattern's bounds, and the codes of Connect and Disconnect.
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "driver/driver_client_fixture.h"
#include "platform/utf.h"

namespace halvern::test {
namespace {

constexpr std::size_t kPatternUnits = 1024;

std::optional<FilterConfig> Received() {
  FilterConfig config;
  if (CorvaneStandin_ReceivedConfig(&config) != 0) return std::nullopt;
  return config;
}

uint32_t Uint32At(const unsigned char* bytes, std::size_t offset) {
  return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

using DriverConnectTest = DriverClientTest;

TEST_F(DriverConnectTest, FilterInitReceivesTheRecordAndTheTexts) {
  ASSERT_EQ(Connect(), kOk);
  unsigned char bytes[sizeof(FilterConfig)];
  ASSERT_EQ(CorvaneStandin_ReceivedConfig(bytes), 0);
  EXPECT_EQ(Uint32At(bytes, 0x000), 1u);
  EXPECT_EQ(bytes[0x004], '*');
  EXPECT_EQ(bytes[0x005], 0);
  for (std::size_t at = 0x006; at < 0x804; ++at) ASSERT_EQ(bytes[at], 0) << at;
  EXPECT_EQ(Uint32At(bytes, 0x804), 30000u);
  EXPECT_EQ(Uint32At(bytes, 0x808), 60000u);
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_SERVICE_NAME)), u"corvane");
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_QUARANTINE_DIR)),
            platform::Utf8ToUtf16(quarantine_.string()));
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_EXTRA_TEXT)), u"");
}

TEST_F(DriverConnectTest, TheServiceNameReachesTheClientAsUtf16) {
  struct Case {
    const char* name;
    std::string service;
    std::u16string received;
  };
  const Case cases[] = {
      {"non-ASCII", "c\xc3\xb6rvane", u"c\u00f6rvane"},
      {"invalid byte", "c\xffrvane", u"c\ufffdrvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(DriverClient::Connect(c.service, quarantine_, "*", events_), kOk);
    EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_SERVICE_NAME)), c.received);
  }
}

TEST_F(DriverConnectTest, ThePatternFillsTheFieldOverNulUnits) {
  struct Case {
    const char* name;
    std::string pattern;
    std::optional<std::u16string> field;  // none: answered 7
  };
  const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units
  const Case cases[] = {
      {"empty leaves the star", "", u"*"},
      {"star", "*", u"*"},
      {"replaces the star", "ab", u"ab"},
      {"non-ASCII", "*.\xc3\xa9" + emoji, u"*.\u00e9\U0001F600"},
      {"invalid byte", "\xff", u"\ufffd"},
      {"1023 units", std::string(1023, 'x'), std::u16string(1023, u'x')},
      {"1023 units with a pair", std::string(1021, 'x') + emoji,
       std::u16string(1021, u'x') + u"\U0001F600"},
      {"1024 units", std::string(1024, 'x'), std::nullopt},
      {"1024 units with a pair", std::string(1022, 'x') + emoji, std::nullopt},
      {"far too long", std::string(5000, 'x'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (!c.field) {
      EXPECT_EQ(Connect(c.pattern), kBadArgument);
      EXPECT_EQ(TakeText(CorvaneStandin_CallLog()), "");  // the client library was not called
      EXPECT_FALSE(Received());
      continue;
    }
    ASSERT_EQ(Connect(c.pattern), kOk);
    const auto config = Received();
    ASSERT_TRUE(config);
    std::u16string expected = *c.field;
    expected.resize(kPatternUnits, u'\0');
    EXPECT_EQ(std::u16string(config->pattern, kPatternUnits), expected);
  }
}

TEST_F(DriverConnectTest, AFailedFilterInitAnswers201AndConnectsNothing) {
  CorvaneStandin_SetInitStatus(-7);
  EXPECT_EQ(Connect(), kClientNotConnected);
  CorvaneStandin_ClearStatuses();
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/a", u"web", 1), CORVANE_NO_VERDICT);
  // A file event that still reached the library finds no events.
  const FilterFileEvent event{u"/a", 0, u"web"};
  EXPECT_EQ(DriverClient::OnFileEvent(&event, 1), FileVerdict::Allow);
  EXPECT_TRUE(events_->FileEvents().empty());

  CorvaneStandin_SetInitStatus(3);  // every status from 0 up is a success
  EXPECT_EQ(Connect(), kOk);
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/a", u"web", 1), 1);
}

TEST_F(DriverConnectTest, ASecondConnectLeavesTheOpenConnectionItsEvents) {
  ASSERT_EQ(Connect(), kOk);
  const auto second = std::make_shared<RecordingEvents>();
  EXPECT_EQ(DriverClient::Connect("other", quarantine_, "*", second), kClientNotConnected);
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/a", u"web", 1), 1);
  EXPECT_EQ(events_->FileEvents().size(), 1u);
  EXPECT_TRUE(second->FileEvents().empty());
}

TEST_F(DriverConnectTest, DisconnectReleasesTheEventsAlsoWhenItFails) {
  ASSERT_EQ(Connect(), kOk);
  const std::weak_ptr<RecordingEvents> held = events_;
  events_.reset();
  CorvaneStandin_SetDisconnectStatus(-1);
  EXPECT_EQ(DriverClient::Disconnect(), kClientNotDisconnected);
  EXPECT_TRUE(held.expired());
  // The connection stays open; its events now find nothing to reach.
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/a", u"web", 1), 2);
  CorvaneStandin_DeliverFileEventDone(u"/a", 1);

  CorvaneStandin_ClearStatuses();
  EXPECT_EQ(DriverClient::Disconnect(), kOk);
  EXPECT_EQ(DriverClient::Disconnect(), kClientNotDisconnected);  // nothing open
  events_ = std::make_shared<RecordingEvents>();
}

}  // namespace
}  // namespace halvern::test
