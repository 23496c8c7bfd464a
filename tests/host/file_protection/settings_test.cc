// What file protection takes from the instance: the API URL and token (a
// copy at enable; new values only while started, clearing a token error),
// the token-error callback (kept by the instance for every object), and the
// first configuration, which a second enable keeps.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "corvane_control.h"
#include "drovix_control.h"
#include "file_protection/host_fixture.h"
#include "halvern.h"

namespace halvern::test {
namespace {

// The engine calls of one kind, with their arguments after the handle.
std::vector<std::string> CallsOf(const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& call : EngineCalls()) {
    if (call.rfind(name + " ", 0) != 0) continue;
    const std::string rest = call.substr(name.size() + 1);
    found.push_back(rest.substr(rest.find(' ') + 1));  // after the handle
  }
  return found;
}

bool Scanned(const std::string& path) {
  for (const std::string& scan : CallsOf("AV_Scan_Async")) {
    if (scan.rfind(path + " ", 0) == 0) return true;
  }
  return false;
}

// The engine's result for a refused token.
void ScriptTokenError(const std::string& path, int error_id) {
  const nlohmann::json element = {{"path", path},
                                  {"status", 0},
                                  {"details", {{"errorId", error_id}, {"userMessageId", 0}, {"userMessage", ""}}},
                                  {"hash", ""},
                                  {"fileSize", 0},
                                  {"scanDuration", 0}};
  DrovixStandin_SetScriptedResult(path.c_str(), nlohmann::json::array({element}).dump().c_str());
}

std::vector<uint64_t> TokenErrors() {
  std::vector<uint64_t> codes;
  for (const HostEvent& event : HostEvents::All()) {
    if (event.kind == "token_error") codes.push_back(event.code);
  }
  return codes;
}

class Settings : public FileProtectionHostTest {};

TEST_F(Settings, ATokenReachesTheEngineOnlyOnceStartedAndClearsTheLatch) {
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_NO_FATAL_FAILURE(HostEvents::SetOnObject());
  ASSERT_EQ(HvSetOnTokenErrorEvent(HostEvents::OnTokenError), HV_OK);
  ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
  // Before the start the object keeps the token it copied at enable.
  ASSERT_EQ(HvSetApiToken("token-2", 7), HV_OK);
  ASSERT_EQ(HvSetApiUrl("https://two", 11), HV_OK);
  EXPECT_TRUE(CallsOf("AV_SetToken").empty());
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_EQ(CallsOf("AV_SetToken"), (std::vector<std::string>{kToken, kToken}));
  EXPECT_EQ(CallsOf("AV_SetAPIBaseURL"), (std::vector<std::string>{kUrl}));

  // A refused token latches: the next file passes unscanned.
  const std::string refused = WriteDownload("refused.txt", "hello");
  const std::string later = WriteDownload("later.txt", "hello");
  ScriptTokenError(refused, 401);
  EXPECT_EQ(Report(refused), 2);
  EXPECT_EQ(TokenErrors(), (std::vector<uint64_t>{401}));
  EXPECT_EQ(Report(later), 2);
  EXPECT_FALSE(Scanned(later));

  // Once started, a new token reaches the engine at once and clears it.
  ASSERT_EQ(HvSetApiToken("token-3", 7), HV_OK);
  ASSERT_EQ(HvSetApiUrl("https://three", 13), HV_OK);
  EXPECT_EQ(CallsOf("AV_SetToken").back(), "token-3");
  EXPECT_EQ(CallsOf("AV_SetAPIBaseURL").back(), "https://three");
  EXPECT_EQ(Report(later), 2);
  EXPECT_TRUE(Scanned(later));
  // The file-downloaded event comes first also while the latch refuses.
  EXPECT_EQ(HostEvents::Kinds(later),
            (std::vector<std::string>{"downloaded", "downloaded", "scan_start", "scan_end"}));
  EXPECT_EQ(TokenErrors(), (std::vector<uint64_t>{401}));  // raised once

  // After a stop, the next start gives the engine the object's copy again.
  ASSERT_EQ(HvStopFileProtection(), HV_OK);
  ASSERT_EQ(HvSetApiToken("token-4", 7), HV_OK);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_EQ(CallsOf("AV_SetToken").back(), "token-3");
}

TEST_F(Settings, TheTokenErrorCallbackSetBeforeOrAfterEnableReachesTheObject) {
  struct Case {
    const char* name;
    bool before_enable;
    bool clear_after;
    std::vector<uint64_t> seen;
  };
  const Case cases[] = {
      {"set before enable", true, false, {403}},
      {"set after enable", false, false, {403}},
      {"set, then cleared", true, true, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostEvents::Reset();
    ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
    if (c.before_enable) {
      ASSERT_EQ(HvSetOnTokenErrorEvent(HostEvents::OnTokenError), HV_OK);
    }
    ASSERT_EQ(Enable(), HV_OK);
    if (!c.before_enable) {
      ASSERT_EQ(HvSetOnTokenErrorEvent(HostEvents::OnTokenError), HV_OK);
    }
    if (c.clear_after) {
      ASSERT_EQ(HvSetOnTokenErrorEvent(nullptr), HV_OK);
    }
    ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
    ASSERT_EQ(HvStartFileProtection(), HV_OK);
    const std::string path = WriteDownload("refused-" + std::to_string(n++) + ".txt", "hello");
    ScriptTokenError(path, 403);
    EXPECT_EQ(Report(path), 2);
    EXPECT_EQ(TokenErrors(), c.seen);
    ASSERT_EQ(HvDestroy(), HV_OK);
  }
}

TEST_F(Settings, TheInstanceHandsItsTokenErrorCallbackToTheNextObject) {
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  ASSERT_EQ(HvSetOnTokenErrorEvent(HostEvents::OnTokenError), HV_OK);
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_NO_FATAL_FAILURE(HostEvents::SetOnObject());
  ASSERT_EQ(HvDisableFileProtection(), HV_OK);
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  const std::string path = WriteDownload("refused.txt", "hello");
  ScriptTokenError(path, 400);
  EXPECT_EQ(Report(path), 2);
  EXPECT_EQ(TokenErrors(), (std::vector<uint64_t>{400}));
  // The event callbacks went with the first object: none was set again.
  EXPECT_EQ(HostEvents::Kinds(), (std::vector<std::string>{"token_error"}));
}

TEST_F(Settings, ASecondEnableKeepsTheFirstConfiguration) {
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  ASSERT_EQ(Enable(/*keep_history=*/false), HV_OK);
  const std::string other = (temp_ / "other-quarantine").string();
  ASSERT_EQ(HvSetApiToken("token-2", 7), HV_OK);
  EXPECT_EQ(HvEnableFileProtection(other.data(), other.size(), "other", 5, "1", 1, true), HV_OK);
  ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);

  char16_t* service = CorvaneStandin_ReceivedText(CORVANE_TEXT_SERVICE_NAME);
  char16_t* quarantine = CorvaneStandin_ReceivedText(CORVANE_TEXT_QUARANTINE_DIR);
  ASSERT_TRUE(service != nullptr && quarantine != nullptr);
  EXPECT_EQ(std::u16string(service), kWideService);
  const std::string expected_quarantine = quarantine_.string();
  EXPECT_EQ(std::u16string(quarantine),
            std::u16string(expected_quarantine.begin(), expected_quarantine.end()));
  CorvaneStandin_FreeText(service);
  CorvaneStandin_FreeText(quarantine);
  EXPECT_EQ(CallsOf("AV_SetToken").back(), kToken);
  EXPECT_EQ(HvFileProtectionDatabaseDelete(kEveryEntry, sizeof kEveryEntry - 1), HV_NO_HISTORY);
}

}  // namespace
}  // namespace halvern::test
