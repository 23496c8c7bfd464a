// Reading the engine's replies: what counts as an error, the compact texts,
// and that every reply goes back to the engine exactly once.
#include <string>

#include <gtest/gtest.h>

#include "common/json_text.h"
#include "web_protection/skelder_api.h"
#include "web_protection/skelder_reply.h"
#include "web_protection/standin_controls.h"

namespace halvern {
namespace {

class SkelderReplyTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_.Reset(); }

  // Replies reach ParseReply through an entry point, so each one is a text
  // that the engine allocated.
  SkelderApi api_{HALVERN_TEST_LIBDIR};
  test::SkelderControls engine_{HALVERN_TEST_LIBDIR "/libskelder.dll"};
};

TEST_F(SkelderReplyTest, ErrorAndDataAreCompactTextsOfTheMembers) {
  struct Case {
    const char* name;
    std::string reply;
    std::string error;
    std::string data;
  } const cases[] = {
      {"null error, object data with sorted keys", R"({"error":null,"data":{"b":1,"a":"é"}})", "",
       R"({"a":"é","b":1})"},
      {"string error keeps its quotes", R"({"error":"boom"})", R"("boom")", ""},
      {"false is an error", R"({"error":false})", "false", ""},
      {"zero is an error", R"({"error":0})", "0", ""},
      {"empty string is an error", R"({"error":""})", R"("")", ""},
      {"empty object is an error", R"({"error":{}})", "{}", ""},
      {"nested error written compact", "{ \"error\" : { \"z\" : [1, 2], \"a\" : null } }",
       R"({"a":null,"z":[1,2]})", ""},
      {"white space around the value", " \n{\"error\":1}\t ", "1", ""},
      {"escapes stay escaped", R"({"error":"a\"b\n"})", R"("a\"b\n")", ""},
      {"member names are case-sensitive", R"({"Error":1,"DATA":2})", "", ""},
      {"other members are ignored", R"({"data":[1],"extra":true})", "", "[1]"},
      {"null data", R"({"error":null,"data":null})", "", ""},
  };
  for (const auto& c : cases) {
    engine_.SetReply("LibSkelder_Start", c.reply.c_str());
    const SkelderReply reply = api_.Start();
    EXPECT_EQ(reply.error, c.error) << c.name;
    EXPECT_EQ(reply.data, c.data) << c.name;
    EXPECT_EQ(reply.succeeded(), c.error.empty()) << c.name;
  }
}

TEST_F(SkelderReplyTest, UnreadableOrNonObjectRepliesAreSuccesses) {
  const std::string replies[] = {
      "",                            // empty
      "hello",                       // a bare word
      R"({"error":"x"} tail)",       // characters after the value
      R"({"error":1}{"error":2})",   // two values
      R"(/* c */ {"error":1})",      // comments are not allowed
      R"({"error":1} // c)",
      R"({"error":)",                // truncated
      "{\"error\":\"\xff\"}",        // not UTF-8
      R"([{"error":1}])",            // an array
      R"("error")",                  // a string
      "null",
      "true",
      "\xEF\xBB\xBF{\"error\":\"x\"}",  // a byte-order mark is no whitespace
      // Too deep to be written back as text.
      "{\"error\":" + std::string(50000, '[') + std::string(50000, ']') + "}",
      "{\"error\":1,\"data\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}",
  };
  for (const std::string& text : replies) {
    SCOPED_TRACE(text.substr(0, 40));
    engine_.SetReply("LibSkelder_Stop", text.c_str());
    const SkelderReply reply = api_.Stop();
    EXPECT_TRUE(reply.succeeded());
    EXPECT_EQ(reply.data, "");
  }
}

TEST_F(SkelderReplyTest, RepliesUpToTheDepthBoundAreRead) {
  // The reply object is the first level.
  const std::string error =
      std::string(kMaxJsonDepth - 1, '[') + std::string(kMaxJsonDepth - 1, ']');
  engine_.SetReply("LibSkelder_Start", ("{\"error\":" + error + "}").c_str());
  EXPECT_EQ(api_.Start().error, error);
  engine_.SetReply("LibSkelder_Start", ("{\"error\":[" + error + "]}").c_str());
  EXPECT_TRUE(api_.Start().succeeded());
}

TEST_F(SkelderReplyTest, EveryReplyIsHandedBackOnce) {
  engine_.SetReply("LibSkelder_Exit", R"({"error":"no"})");
  api_.Init("/nowhere", 3600, 0, 0, 0, false);
  api_.SetEndpoint("u");
  api_.SetToken("t");
  api_.SetVornetDriver(true);
  api_.SetReporterCallbackLevel(1);
  api_.Start();
  api_.Shutdown();  // a failing reply included
  const SkelderStats stats = engine_.Stats();
  EXPECT_EQ(stats.replies_made, 8u);
  EXPECT_EQ(stats.replies_freed, 8u);
  EXPECT_EQ(stats.live_replies, 0u);
  EXPECT_EQ(stats.unknown_frees, 0u);
}

TEST_F(SkelderReplyTest, NullReplyIsASuccessAndStillHandedToFree) {
  const SkelderReply reply = ParseReply(nullptr);
  EXPECT_TRUE(reply.succeeded());
  EXPECT_EQ(reply.data, "");
  EXPECT_EQ(engine_.Stats().null_frees, 1u);
}

TEST_F(SkelderReplyTest, ReporterLevelOutsideZeroToThreeIsSentAsZero) {
  for (int32_t level : {0, 1, 2, 3, 4, -1, 7}) api_.SetReporterCallbackLevel(level);
  const std::vector<std::string> expected = {
      "LibSkelder_SetReporterCallbackLevel 0", "LibSkelder_SetReporterCallbackLevel 1",
      "LibSkelder_SetReporterCallbackLevel 2", "LibSkelder_SetReporterCallbackLevel 3",
      "LibSkelder_SetReporterCallbackLevel 0", "LibSkelder_SetReporterCallbackLevel 0",
      "LibSkelder_SetReporterCallbackLevel 0"};
  EXPECT_EQ(engine_.Calls(), expected);
}

}  // namespace
}  // namespace halvern
