// Web protection through libhalvern.so: the exports' codes, the calls the
// engine receives, its replies and log lines, and the driver's service.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "halvern.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "web_protection/standin_controls.h"

namespace {

namespace fs = boost::filesystem;
using halvern::test::LogCapture;
using halvern::test::SkelderControls;
using halvern::test::TempDir;

constexpr char kEngine[] = HALVERN_TEST_LIBDIR "/libskelder.dll";
constexpr char kFailure[] = R"({"data":null,"error":"boom"})";

struct Export {
  const char* name;
  int32_t (*call)();
};

// The eight exports that need the web-protection object.
const Export kObjectExports[] = {
    {"HvWebProtectionStart", HvWebProtectionStart},
    {"HvWebProtectionStop", HvWebProtectionStop},
    {"HvWebProtectionDriverInstall", HvWebProtectionDriverInstall},
    {"HvWebProtectionDriverIsInstalled", HvWebProtectionDriverIsInstalled},
    {"HvWebProtectionDriverIsRunning", HvWebProtectionDriverIsRunning},
    {"HvWebProtectionDriverStart", HvWebProtectionDriverStart},
    {"HvWebProtectionDriverStop", HvWebProtectionDriverStop},
    {"HvWebProtectionDriverUninstall", HvWebProtectionDriverUninstall},
};

int32_t Enable() { return HvEnableWebProtection(nullptr, 0); }

class WebProtectionExports : public ::testing::Test {
 protected:
  void SetUp() override {
    SmControlReset();
    engine_.Reset();
  }

  void TearDown() override {
    HvDestroy();
    ExpectEveryReplyFreed();
  }

  void Create(const std::string& library_dir = HALVERN_TEST_LIBDIR) {
    ASSERT_EQ(HvCreate(data_.data(), data_.size(), library_dir.data(), library_dir.size()), HV_OK);
  }

  void ExpectEveryReplyFreed() const {
    const SkelderStats stats = engine_.Stats();
    EXPECT_EQ(stats.live_replies, 0u);
    EXPECT_EQ(stats.replies_freed, stats.replies_made);
    EXPECT_EQ(stats.unknown_frees, 0u);
    EXPECT_EQ(stats.null_frees, 0u);
  }

  std::vector<std::string> ErrorLines() const {
    std::vector<std::string> lines;
    for (const auto& line : log_.Lines()) {
      if (line.level == HvLogLevelError) lines.push_back(line.text);
    }
    return lines;
  }

  TempDir tmp_;
  const std::string data_ = (tmp_ / "data").string();
  // Opened before the library loads the engine, from the same path.
  SkelderControls engine_{kEngine};
  LogCapture log_{[](HvOnLogEvent cb) { HvSetOnLogEvent(cb); }};
};

TEST_F(WebProtectionExports, Code3WithoutInstanceOrObject) {
  EXPECT_EQ(Enable(), HV_NO_INSTANCE);
  HvDisableWebProtection();  // no instance: nothing happens
  for (const Export& e : kObjectExports) EXPECT_EQ(e.call(), HV_NO_INSTANCE) << e.name;
  Create();
  HvDisableWebProtection();  // no object: nothing happens
  for (const Export& e : kObjectExports) EXPECT_EQ(e.call(), HV_NO_INSTANCE) << e.name;
  EXPECT_TRUE(engine_.Calls().empty());
}

TEST_F(WebProtectionExports, EachObjectIsShutDownOnceWhenReplacedOrDisabled) {
  Create();
  // The text is never read: a pointer that cannot be read and any length.
  ASSERT_EQ(HvEnableWebProtection(reinterpret_cast<const char*>(1), SIZE_MAX), HV_OK);
  EXPECT_TRUE(engine_.Calls().empty());  // making the object calls no entry point
  ASSERT_EQ(Enable(), HV_OK);
  const std::vector<std::string> one = {"LibSkelder_Stop", "LibSkelder_Exit"};
  EXPECT_EQ(engine_.Calls(), one);
  HvDisableWebProtection();  // never started, still told to stop and exit
  const std::vector<std::string> two = {"LibSkelder_Stop", "LibSkelder_Exit", "LibSkelder_Stop",
                                        "LibSkelder_Exit"};
  EXPECT_EQ(engine_.Calls(), two);
  HvDisableWebProtection();
  EXPECT_EQ(HvWebProtectionStart(), HV_NO_INSTANCE);
  EXPECT_EQ(engine_.Calls(), two);
}

TEST_F(WebProtectionExports, DestroyShutsTheObjectDown) {
  Create();
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_EQ(HvDestroy(), HV_OK);
  const std::vector<std::string> expected = {"LibSkelder_Stop", "LibSkelder_Exit"};
  EXPECT_EQ(engine_.Calls(), expected);
}

TEST_F(WebProtectionExports, StartMakesSixCallsWithTheSettingsTakenAtEnable) {
  Create();
  ASSERT_EQ(HvSetApiUrl("https://one", 11), HV_OK);
  ASSERT_EQ(HvSetApiToken("token-1", 7), HV_OK);
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_EQ(HvSetApiUrl("https://two", 11), HV_OK);  // does not reach this object
  const std::string work_dir = (fs::path(data_) / "web_protection").string();
  const std::vector<std::string> six = {
      "LibSkelder_Init " + work_dir + " 3600 0 0 0 false",
      "LibSkelder_SetEndpoint https://one",
      "LibSkelder_SetToken token-1",
      "LibSkelder_SetVornetDriver true",
      "LibSkelder_SetReporterCallbackLevel 1",
      "LibSkelder_Start"};
  ASSERT_EQ(HvWebProtectionStart(), HV_OK);
  EXPECT_EQ(engine_.Calls(), six);
  EXPECT_FALSE(fs::exists(work_dir));  // the library creates nothing there

  engine_.Reset();
  ASSERT_EQ(HvWebProtectionStart(), HV_OK);  // again, on the started engine
  EXPECT_EQ(engine_.Calls(), six);

  ASSERT_EQ(Enable(), HV_OK);  // a new object takes the current URL
  engine_.Reset();
  ASSERT_EQ(HvWebProtectionStart(), HV_OK);
  EXPECT_EQ(engine_.Calls().at(1), "LibSkelder_SetEndpoint https://two");
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(WebProtectionExports, AFailingStartStepEndsTheSequenceWithItsText) {
  struct Step {
    const char* entry_point;
    const char* text;
  } const steps[] = {
      {"LibSkelder_Init", "LibSkelder_Init failed: \"boom\""},
      {"LibSkelder_SetEndpoint", "LibSkelder_SetEndpoint failed: \"boom\""},
      {"LibSkelder_SetToken", "LibSkelder_SetToken failed: \"boom\""},
      {"LibSkelder_SetVornetDriver", "LibSkelder_SetVornetDriver failed: \"boom\""},
      {"LibSkelder_SetReporterCallbackLevel", "LibSkelder_SetReporterLogLevel failed: \"boom\""},
      {"LibSkelder_Start", "LibSkelder_Start failed: \"boom\""},
  };
  Create();
  ASSERT_EQ(Enable(), HV_OK);
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    engine_.Reset();
    log_.Clear();
    engine_.SetReply(steps[i].entry_point, kFailure);
    EXPECT_EQ(HvWebProtectionStart(), HV_FAILED) << steps[i].entry_point;
    const std::vector<std::string> calls = engine_.Calls();
    ASSERT_EQ(calls.size(), i + 1) << steps[i].entry_point;
    EXPECT_EQ(calls.back().rfind(steps[i].entry_point, 0), 0u) << calls.back();
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{steps[i].text});
    ExpectEveryReplyFreed();
  }
}

// A hostile engine reply is read as one that cannot be read: a success.
TEST_F(WebProtectionExports, AReplyThatIsNoJsonValueLetsTheStartGoOn) {
  const std::string replies[] = {
      "{\"error\":" + std::string(50000, '[') + std::string(50000, ']') + "}",
      "\xEF\xBB\xBF{\"error\":\"x\"}",
  };
  Create();
  ASSERT_EQ(Enable(), HV_OK);
  for (const std::string& reply : replies) {
    SCOPED_TRACE(reply.substr(0, 12));
    engine_.Reset();
    engine_.SetReply("LibSkelder_Init", reply.c_str());
    EXPECT_EQ(HvWebProtectionStart(), HV_OK);
    EXPECT_EQ(engine_.Calls().size(), 6u);
    EXPECT_TRUE(ErrorLines().empty());
    ExpectEveryReplyFreed();
  }
}

// Cut at the NUL, "https://good.invalid\0.evil" would reach the engine as
// "https://good.invalid".
TEST_F(WebProtectionExports, AUrlOrTokenHoldingANulNeverReachesTheEngine) {
  Create();
  ASSERT_EQ(HvSetApiUrl("https://first", 13), HV_OK);
  ASSERT_EQ(HvSetApiToken("token-1", 7), HV_OK);
  const std::string url("https://good.invalid\0.evil", 26);
  const std::string token("token-2\0more", 12);
  EXPECT_EQ(HvSetApiUrl(url.data(), url.size()), HV_BAD_ARGUMENT);
  EXPECT_EQ(HvSetApiToken(token.data(), token.size()), HV_BAD_ARGUMENT);
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_EQ(HvWebProtectionStart(), HV_OK);
  const std::vector<std::string> calls = engine_.Calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[1], "LibSkelder_SetEndpoint https://first");
  EXPECT_EQ(calls[2], "LibSkelder_SetToken token-1");
}

TEST_F(WebProtectionExports, StopSendsStopThenExitAndEndsAtTheFirstFailure) {
  Create();
  ASSERT_EQ(Enable(), HV_OK);
  const std::vector<std::string> both = {"LibSkelder_Stop", "LibSkelder_Exit"};
  EXPECT_EQ(HvWebProtectionStop(), HV_OK);
  EXPECT_EQ(engine_.Calls(), both);

  engine_.Reset();
  engine_.SetReply("LibSkelder_Exit", R"({"error":{"z":1,"a":[true]}})");
  EXPECT_EQ(HvWebProtectionStop(), HV_FAILED);
  EXPECT_EQ(engine_.Calls(), both);
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{R"(LibSkelder_Exit failed: {"a":[true],"z":1})"});

  engine_.Reset();
  log_.Clear();
  engine_.SetReply("LibSkelder_Stop", kFailure);
  EXPECT_EQ(HvWebProtectionStop(), HV_FAILED);
  EXPECT_EQ(engine_.Calls(), std::vector<std::string>{"LibSkelder_Stop"});
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{"LibSkelder_Stop failed: \"boom\""});

  log_.Clear();
  HvDisableWebProtection();  // the shutdown ignores the replies and logs nothing
  const std::vector<std::string> after = {"LibSkelder_Stop", "LibSkelder_Stop", "LibSkelder_Exit"};
  EXPECT_EQ(engine_.Calls(), after);
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(WebProtectionExports, DriverExportsControlTheVornetService) {
  Create();
  ASSERT_EQ(Enable(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverIsInstalled(), HV_SERVICE_MISSING);
  EXPECT_EQ(HvWebProtectionDriverIsRunning(), HV_SERVICE_NOT_RUNNING);
  EXPECT_EQ(HvWebProtectionDriverUninstall(), HV_OK);
  ASSERT_EQ(HvWebProtectionDriverInstall(), HV_OK);
  SmServiceRecord record;
  ASSERT_TRUE(SmControlGetService(u"Vornet", &record));
  EXPECT_EQ(record.service_type, SM_KERNEL_DRIVER);
  EXPECT_EQ(std::u16string(record.image_path), std::u16string(u"" HALVERN_TEST_LIBDIR "/vornet.sys"));
  EXPECT_EQ(HvWebProtectionDriverIsInstalled(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverStart(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverStart(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverIsRunning(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverStop(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverStop(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverIsRunning(), HV_SERVICE_NOT_RUNNING);
  EXPECT_EQ(HvWebProtectionDriverUninstall(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverIsInstalled(), HV_SERVICE_MISSING);
  EXPECT_EQ(HvWebProtectionDriverStart(), HV_SERVICE_MISSING);
  EXPECT_EQ(HvWebProtectionDriverStop(), HV_SERVICE_MISSING);
  EXPECT_TRUE(engine_.Calls().empty());  // the engine is not involved

  SmControlFail(SM_FAULT_OPEN_MANAGER, SM_ERROR_ACCESS_DENIED, SM_FAULT_ALWAYS);
  for (const Export& e : kObjectExports) {
    if (e.call == HvWebProtectionStart || e.call == HvWebProtectionStop) continue;
    EXPECT_EQ(e.call(), HV_MANAGER_NOT_OPENED) << e.name;
  }
  EXPECT_EQ(SmControlOpenHandles(), 0u);
}

TEST_F(WebProtectionExports, DriverUninstallAnswers209WhileTheRunningServiceWillNotStop) {
  Create();
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_EQ(HvWebProtectionDriverInstall(), HV_OK);
  ASSERT_EQ(HvWebProtectionDriverStart(), HV_OK);
  SmControlFail(SM_FAULT_STOP, SM_ERROR_ACCESS_DENIED, SM_FAULT_ALWAYS);
  EXPECT_EQ(HvWebProtectionDriverUninstall(), HV_SERVICE_NOT_DELETED);
  EXPECT_EQ(HvWebProtectionDriverIsInstalled(), HV_OK);  // still listed
  EXPECT_EQ(HvWebProtectionDriverIsRunning(), HV_OK);
  SmControlFail(SM_FAULT_STOP, SM_OK, 0);
  EXPECT_EQ(HvWebProtectionDriverStop(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverIsInstalled(), HV_SERVICE_MISSING);
  EXPECT_EQ(SmControlOpenHandles(), 0u);
}

TEST_F(WebProtectionExports, DriverInstallAnswers200WithoutTheDriverFile) {
  // A library directory with the engine's files but no "vornet.sys".
  const fs::path library = tmp_ / "library";
  fs::create_directory(library);
  for (const char* file : {"TolmDivert10.dll", "pellix.dll", "sqlite3.dll",
                           "quendlewebprotectionapp.dll", "adquell.dll", "libskelder.dll"}) {
    fs::create_symlink(fs::path(HALVERN_TEST_LIBDIR) / file, library / file);
  }
  Create(library.string());
  ASSERT_EQ(Enable(), HV_OK);
  EXPECT_EQ(HvWebProtectionDriverInstall(), HV_DRIVER_FILE_MISSING);
  EXPECT_TRUE(halvern::test::ServiceManagerCalls().empty());
}

TEST_F(WebProtectionExports, EngineLogLinesFromItsThreadReachTheHost) {
  constexpr uint32_t kRounds = 200;
  engine_.AddLogLine(0, "debug line\r\n");
  engine_.AddLogLine(7, "bad {x}");
  engine_.AddInitLogLine(-5, "init ");
  engine_.SetLogRepeat(kRounds);
  Create();
  ASSERT_EQ(Enable(), HV_OK);
  ASSERT_EQ(HvWebProtectionStart(), HV_OK);  // starts the engine's log thread
  for (uint32_t i = 0; i < kRounds; ++i) {
    EXPECT_EQ(HvWebProtectionDriverIsInstalled(), HV_SERVICE_MISSING);
  }
  engine_.WaitLogThread();
  const std::vector<halvern::test::LogLine> round = {
      {HvLogLevelDebug, "Skelder. debug line"},
      {HvLogLevelError, "Skelder. bad {x}"},
      {HvLogLevelInfo, "Skelder INIT. [-5] init"}};
  const auto lines = log_.Lines();
  ASSERT_EQ(lines.size(), round.size() * kRounds);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], round[i % round.size()]) << i;
}

}  // namespace
