// FilterInit and ClientDisconnect: what they keep, what they answer, and
// what a failure leaves behind.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "driver/corvane_fixture.h"

namespace halvern::test {
namespace {

// The caller's buffer goes right after the call: overwritten, then freed, so
// a kept pointer reads garbage (or, under AddressSanitizer, freed memory).
void Discard(std::unique_ptr<std::u16string>& text) {
  text->assign(text->size(), u'X');
  text.reset();
}

bool Connected() { return CorvaneStandin_DeliverLog(0, u"probe") == 0; }

void ExpectNothingKept() {
  unsigned char bytes[sizeof(FilterConfig)];
  EXPECT_EQ(CorvaneStandin_ReceivedConfig(bytes), -1);
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_SERVICE_NAME)), std::nullopt);
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/f", u"web", 4), CORVANE_NO_VERDICT);
  EXPECT_EQ(CorvaneStandin_DeliverLog(0, u"line"), -1);
  EXPECT_TRUE(Recorder::Get().FileEvents().empty());
  EXPECT_TRUE(Recorder::Get().Logs().empty());
}

TEST_F(CorvaneTest, KeepsCopiesOfTheNameAndTextsPastTheCall) {
  auto name = std::make_unique<std::u16string>(u"corvane service");
  auto quarantine = std::make_unique<std::u16string>(u"/q/\u00e9\U0001F600 long enough for the heap");
  auto extra = std::make_unique<std::u16string>(u"");
  ASSERT_EQ(FilterInit(name->c_str(), LibraryConfig(quarantine->c_str(), extra->c_str()),
                       &Recorder::OnFileEvent, &Recorder::OnFileEventDone, &Recorder::OnAnswer,
                       &Recorder::OnLog),
            0);
  Discard(name);
  Discard(quarantine);
  Discard(extra);

  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_SERVICE_NAME)), u"corvane service");
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_QUARANTINE_DIR)),
            u"/q/\u00e9\U0001F600 long enough for the heap");
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_EXTRA_TEXT)), u"");
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(3)), std::nullopt);
  EXPECT_EQ(TakeText(CorvaneStandin_CallLog()), "FilterInit corvane service\n");
}

TEST_F(CorvaneTest, RecordReadsBackByteForByte) {
  FilterConfig config = LibraryConfig(u"/q", nullptr);
  for (std::size_t i = 0; i < 1024; ++i) config.pattern[i] = static_cast<char16_t>(0x100 + i);
  config.header = 0x01020304;
  unsigned char sent[sizeof config];
  std::memcpy(sent, &config, sizeof config);
  ASSERT_EQ(FilterInit(u"corvane", config, &Recorder::OnFileEvent, &Recorder::OnFileEventDone,
                       &Recorder::OnAnswer, &Recorder::OnLog),
            0);

  unsigned char received[sizeof config];
  ASSERT_EQ(CorvaneStandin_ReceivedConfig(received), 0);
  // The 4 bytes at 0x80C are padding: the caller's copy need not carry them.
  EXPECT_EQ(std::memcmp(received, sent, 0x80C), 0);
  EXPECT_EQ(std::memcmp(received + 0x810, sent + 0x810, 0x10), 0);
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_EXTRA_TEXT)), std::nullopt);
}

TEST_F(CorvaneTest, FilterInitAnswersTheInjectedStatus) {
  struct Case {
    const char* name;
    bool inject;
    int32_t status;
    bool clear;
    int32_t expected;
  };
  const Case cases[] = {
      {"default", false, 0, false, 0},
      {"positive status is success", true, 7, false, 7},
      {"negative status fails", true, -9, false, -9},
      {"cleared failure", true, -9, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.inject) CorvaneStandin_SetInitStatus(c.status);
    if (c.clear) CorvaneStandin_ClearStatuses();
    EXPECT_EQ(ConnectRecorder(), c.expected);
    if (c.expected < 0) {
      ExpectNothingKept();
      EXPECT_EQ(ClientDisconnect(), CORVANE_STATUS_NOT_CONNECTED);
      continue;
    }
    EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/f", u"web", 4), VerdictFor(4));
    EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_SERVICE_NAME)), u"corvane");
    EXPECT_EQ(ClientDisconnect(), 0);
  }
}

uint8_t AnswersTwoHundred(const FilterFileEvent*, uint32_t) { return 200; }

struct Callbacks {
  FilterFileEventCallback on_file_event;
  FilterFileEventDoneCallback on_file_event_done;
  FilterAnswerCallback on_answer;
  FilterLogCallback on_log;
};

TEST_F(CorvaneTest, FilterInitRefusesMissingArgumentsAndASecondConnection) {
  const FilterConfig config = LibraryConfig(u"/q", u"");
  struct Case {
    const char* name;
    const char16_t* service_name;
    Callbacks callbacks;
  };
  const Callbacks all = {&AnswersTwoHundred, &Recorder::OnFileEventDone, &Recorder::OnAnswer,
                         &Recorder::OnLog};
  Callbacks no_event = all, no_done = all, no_answer = all, no_log = all;
  no_event.on_file_event = nullptr;
  no_done.on_file_event_done = nullptr;
  no_answer.on_answer = nullptr;
  no_log.on_log = nullptr;
  const Case cases[] = {
      {"no name", nullptr, all},
      {"no file-event callback", u"corvane", no_event},
      {"no notice callback", u"corvane", no_done},
      {"no answer callback", u"corvane", no_answer},
      {"no log callback", u"corvane", no_log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    EXPECT_EQ(FilterInit(c.service_name, config, c.callbacks.on_file_event,
                         c.callbacks.on_file_event_done, c.callbacks.on_answer, c.callbacks.on_log),
              CORVANE_STATUS_INVALID_ARGUMENT);
    ExpectNothingKept();
  }

  SCOPED_TRACE("second connection");
  Fresh();
  ASSERT_EQ(ConnectRecorder(u"first"), 0);
  EXPECT_EQ(FilterInit(u"second", config, all.on_file_event, all.on_file_event_done,
                       all.on_answer, all.on_log),
            CORVANE_STATUS_ALREADY_CONNECTED);
  EXPECT_EQ(TakeText16(CorvaneStandin_ReceivedText(CORVANE_TEXT_SERVICE_NAME)), u"first");
  EXPECT_EQ(CorvaneStandin_DeliverFileEvent(u"/f", u"web", 4), VerdictFor(4));
}

TEST_F(CorvaneTest, ClientDisconnectAnswersTheInjectedStatus) {
  struct Case {
    const char* name;
    bool connect;
    bool inject;
    int32_t status;
    int32_t expected;
    bool connected_after;
  };
  const Case cases[] = {
      {"not connected", false, false, 0, CORVANE_STATUS_NOT_CONNECTED, false},
      {"not connected, failure injected", false, true, -6, CORVANE_STATUS_NOT_CONNECTED, false},
      {"default", true, false, 0, 0, false},
      {"positive status is success", true, true, 3, 3, false},
      {"negative status fails and stays connected", true, true, -6, -6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.connect) {
      ASSERT_EQ(ConnectRecorder(), 0);
    }
    if (c.inject) CorvaneStandin_SetDisconnectStatus(c.status);
    EXPECT_EQ(ClientDisconnect(), c.expected);
    EXPECT_EQ(Connected(), c.connected_after);
  }
}

TEST_F(CorvaneTest, CallLogHasOneLinePerCall) {
  ASSERT_EQ(ConnectRecorder(u"Corvan\u00e9"), 0);
  EXPECT_EQ(ConnectRecorder(nullptr), CORVANE_STATUS_ALREADY_CONNECTED);
  EXPECT_EQ(ClientDisconnect(), 0);
  EXPECT_EQ(ClientDisconnect(), CORVANE_STATUS_NOT_CONNECTED);
  const char16_t lone_surrogate[] = {u'a', 0xDC00, u'b', 0};
  EXPECT_EQ(ConnectRecorder(lone_surrogate), 0);
  EXPECT_EQ(TakeText(CorvaneStandin_CallLog()),
            "FilterInit Corvan\u00e9\n"
            "FilterInit (null)\n"
            "ClientDisconnect\n"
            "ClientDisconnect\n"
            "FilterInit a\uFFFDb\n");

  CorvaneStandin_ClearCallLog();
  EXPECT_EQ(TakeText(CorvaneStandin_CallLog()), "");
  EXPECT_EQ(ClientDisconnect(), 0);
  EXPECT_EQ(TakeText(CorvaneStandin_CallLog()), "ClientDisconnect\n");
}

}  // namespace
}  // namespace halvern::test
