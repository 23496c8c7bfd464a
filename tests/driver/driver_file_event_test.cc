// File events and later notices from the driver: their texts, the image-path
// rule with real processes, and what becomes of null texts, missing events
// and failures.
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "driver/driver_client_fixture.h"
#include "interface/host_log.h"
#include "platform/spawned_program.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

const uint32_t kThisProcess = static_cast<uint32_t>(getpid());

std::string ThisImage() { return fs::read_symlink("/proc/self/exe").string(); }

using DriverFileEventTest = DriverClientTest;

TEST_F(DriverFileEventTest, AFileEventGoesToTheEventsWithItsApplication) {
  ASSERT_EQ(Connect(), kOk);
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/downloads/a.exe", u"https://example.org",
                                            kThisProcess),
            static_cast<uint8_t>(FileVerdict::Block));
  events_->AnswerWith(FileVerdict::Allow);
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/downloads/b.exe", u"", kThisProcess),
            static_cast<uint8_t>(FileVerdict::Allow));
  EXPECT_EQ(events_->FileEvents(),
            (std::vector<SeenFileEvent>{{{"/downloads/a.exe", "https://example.org"}, ThisImage()},
                                        {{"/downloads/b.exe", ""}, ThisImage()}}));
}

// Every UTF-16 text from the driver, converted: a pair is one code point,
// and each unpaired surrogate becomes U+FFFD.
TEST_F(DriverFileEventTest, TextsArriveAsUtf8WithUnpairedSurrogatesReplaced) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string utf8;
  };
  const Case cases[] = {
      {"ASCII", u"/d/a.txt", "/d/a.txt"},
      {"non-ASCII", u"/d/\u00e9\u20ac", "/d/\xc3\xa9\xe2\x82\xac"},
      {"pair", u"/d/\xd83d\xde00", "/d/\xf0\x9f\x98\x80"},
      {"lone low surrogate", u"/d/\xdc00/x", "/d/\xef\xbf\xbd/x"},
      {"high surrogate at the end", u"/d/x\xd800", "/d/x\xef\xbf\xbd"},
      // The unit after the high surrogate goes with it.
      {"high surrogate before a letter", u"/d/\xd800xy", "/d/\xef\xbf\xbdy"},
      {"two high surrogates", u"/d/\xd800\xd801/", "/d/\xef\xbf\xbd/"},
  };
  LogCapture log([](HvOnLogEvent cb) { SetLogger(cb); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    log.Clear();
    ASSERT_EQ(Connect(), kOk);
    CorvaneStandin_DeliverFileEvent(c.text.c_str(), c.text.c_str(), kThisProcess);
    CorvaneStandin_DeliverFileEventDone(c.text.c_str(), 1);
    ASSERT_EQ(CorvaneStandin_DeliverLog(3, c.text.c_str()), 0);
    EXPECT_EQ(events_->FileEvents(),
              (std::vector<SeenFileEvent>{{{c.utf8, c.utf8}, ThisImage()}}));
    EXPECT_EQ(events_->Notices(), (std::vector<SeenNotice>{{c.utf8, 1}}));
    EXPECT_EQ(log.Lines(), (std::vector<LogLine>{{HvLogLevelInfo, "Corvane. " + c.utf8}}));
  }
}

TEST_F(DriverFileEventTest, NullTexts) {
  LogCapture log([](HvOnLogEvent cb) { SetLogger(cb); });
  ASSERT_EQ(Connect(), kOk);
  // No path: the file passes and nothing reaches the events.
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(nullptr, u"web", kThisProcess),
            static_cast<uint8_t>(FileVerdict::Allow));
  CorvaneStandin_DeliverFileEventDone(nullptr, 1);
  EXPECT_TRUE(events_->FileEvents().empty());
  EXPECT_TRUE(events_->Notices().empty());
  // No origin: the empty text.
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/d/a", nullptr, kThisProcess),
            static_cast<uint8_t>(FileVerdict::Block));
  EXPECT_EQ(events_->FileEvents(), (std::vector<SeenFileEvent>{{{"/d/a", ""}, ThisImage()}}));
  // No message: the prefix alone.
  ASSERT_EQ(CorvaneStandin_DeliverLog(1, nullptr), 0);
  EXPECT_EQ(log.Lines(), (std::vector<LogLine>{{HvLogLevelError, "Corvane. "}}));
}

TEST_F(DriverFileEventTest, EveryNoticeFlagIsPassedOn) {
  ASSERT_EQ(Connect(), kOk);
  for (const uint8_t flag : {0, 1, 2, 255}) CorvaneStandin_DeliverFileEventDone(u"/d/a", flag);
  EXPECT_EQ(events_->Notices(),
            (std::vector<SeenNotice>{{"/d/a", 0}, {"/d/a", 1}, {"/d/a", 2}, {"/d/a", 255}}));
}

TEST_F(DriverFileEventTest, WithoutEventsAFileEventPassesItsFile) {
  ASSERT_EQ(DriverClient::Connect("corvane", quarantine_, "*", nullptr), kOk);
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/d/a", u"web", kThisProcess),
            static_cast<uint8_t>(FileVerdict::Allow));
  CorvaneStandin_DeliverFileEventDone(u"/d/a", 1);  // nothing to reach, nothing happens
}

TEST_F(DriverFileEventTest, EventsThatThrowPassTheFileAndDropTheNotice) {
  ASSERT_EQ(Connect(), kOk);
  events_->ThrowFromNowOn();
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/d/a", u"web", kThisProcess),
            static_cast<uint8_t>(FileVerdict::Allow));
  CorvaneStandin_DeliverFileEventDone(u"/d/a", 1);
  EXPECT_TRUE(events_->FileEvents().empty());
}

// Real processes, copies of one program under the names of the table.
TEST_F(DriverFileEventTest, OneImageIsIgnoredByItsExactName) {
  struct Case {
    const char* folder;
    const char* image;
    bool ignored;
  };
  const Case cases[] = {
      {"", "SearchProtocolHost.exe", true},
      {"some folder", "SearchProtocolHost.exe", true},
      {"", "MySearchProtocolHost.exe", true},
      {"", "OtherHost.exe", false},
      {"", "searchprotocolhost.exe", false},
      {"", "SearchProtocolHost.exe.old", false},
      {"in/SearchProtocolHost.exe", "other.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + "/" + c.image);
    Fresh();
    ASSERT_EQ(Connect(), kOk);
    const fs::path folder = tmp_ / c.folder;
    fs::create_directories(folder);
    const fs::path image = folder / c.image;
    const SpawnedProgram program(image);
    const uint8_t verdict = CorvaneStandin_DeliverFileEvent(u"/d/a", u"web", program.pid());
    if (c.ignored) {
      EXPECT_EQ(verdict, static_cast<uint8_t>(FileVerdict::Ignored));
      EXPECT_TRUE(events_->FileEvents().empty());
    } else {
      EXPECT_EQ(verdict, static_cast<uint8_t>(FileVerdict::Block));
      EXPECT_EQ(events_->FileEvents(),
                (std::vector<SeenFileEvent>{{{"/d/a", "web"}, image.string()}}));
    }
  }
}

TEST_F(DriverFileEventTest, AProcessThatDoesNotExistGivesAnEmptyApplication) {
  ASSERT_EQ(Connect(), kOk);
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/d/a", u"web", UINT32_MAX),
            static_cast<uint8_t>(FileVerdict::Block));
  EXPECT_EQ(events_->FileEvents(), (std::vector<SeenFileEvent>{{{"/d/a", "web"}, ""}}));
}

}  // namespace
}  // namespace halvern::test
