// The engine connection: the exact engine calls of each operation.
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "drovix_control.h"
#include "interface/host_log.h"
#include "common/result_codes.h"
#include "scanner/active_scans.h"
#include "scanner/scanner_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace halvern::test {
namespace {

using Calls = std::vector<std::string>;

class ScannerConnection : public ScannerTest {};

// The list is compared as a whole, so an extra call, a missing one or a changed order fails the
// test. The 42 in the lines is the handle that AV_Init answered.
TEST_F(ScannerConnection, InitInstallsTheLoggerFirstThenSetsTheModulesTokenAndUrl) {
  struct Case {
    std::string token, url;
    Calls expected;
  };
  const Case cases[] = {
      {"tok", "https://api",
       {"AV_SetLogger set", "AV_Init", "AV_EnableScanner 42 hash",
        "AV_EnableScanner 42 extensionscan", "AV_SetToken 42 tok", "AV_SetAPIBaseURL 42 https://api",
        "AV_DisableScanner 42 quickscan", "AV_EnableScannerUpload 42 0"}},
      // Empty values are passed as they stand.
      {"", "",
       {"AV_SetLogger set", "AV_Init", "AV_EnableScanner 42 hash",
        "AV_EnableScanner 42 extensionscan", "AV_SetToken 42 ", "AV_SetAPIBaseURL 42 ",
        "AV_DisableScanner 42 quickscan", "AV_EnableScannerUpload 42 0"}},
  };
  for (const Case& c : cases) {
    DrovixStandin_Reset();
    DrovixStandin_SetInitAnswer(kHandle);
    EXPECT_EQ(Scanner::Init(EngineSettings{{}, {}, c.url, c.token}, handler_), kOk);
    EXPECT_TRUE(Scanner::IsInitialized());
    EXPECT_EQ(ScannerHandle.load(), kHandle);
    EXPECT_EQ(EngineCalls(), c.expected) << "token '" << c.token << "'";
    // Init on an open scanner answers kScannerAlreadyOpen and calls nothing, so each round has to
    // close before the next one.
    ASSERT_EQ(Scanner::Shutdown(), kOk);
  }
}

// An answer of 0 and a negative one both count as no handle. Nothing is closed then, since nothing
// was opened, and the next Init needs no Shutdown in between.
TEST_F(ScannerConnection, FailedInitCallsNothingFurtherAndMayBeRetried) {
  for (const int32_t answer : {0, -3}) {
    DrovixStandin_Reset();
    DrovixStandin_SetInitAnswer(answer);
    EXPECT_EQ(Scanner::Init(EngineSettings{{}, {}, "u", "t"}, handler_), kEngineNotOpened);
    EXPECT_FALSE(Scanner::IsInitialized());
    EXPECT_EQ(EngineCalls(), (Calls{"AV_SetLogger set", "AV_Init"})) << "answer " << answer;
  }
  // The reset alone brings back an AV_Init answer that Init accepts, as no answer is set here.
  DrovixStandin_Reset();
  EXPECT_EQ(Scanner::Init(EngineSettings{{}, {}, "u", "t"}, handler_), kOk);
  EXPECT_TRUE(Scanner::IsInitialized());
}

TEST_F(ScannerConnection, InitWhileOpenChangesNothing) {
  Open();
  auto other = std::make_shared<RecordingHandler>();
  EXPECT_EQ(Scanner::Init(EngineSettings{{}, {}, "other", "other"}, other), kScannerAlreadyOpen);
  // Open leaves the call log empty, so this shows that the refused Init did not reach the engine.
  EXPECT_TRUE(EngineCalls().empty());

  // The first handler is still told.
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  ScanStartResult scan = Start("/f");
  ASSERT_EQ(scan.code, kOk);
  // The scan is cancelled by its file path, not by its scan id.
  Scanner::CancelScan("/f");
  EXPECT_EQ(Await(scan.results), Results{CancelledScanResult()});
  EXPECT_EQ(handler_->Cancellations().size(), 1u);
  EXPECT_TRUE(other->Cancellations().empty());
}

TEST_F(ScannerConnection, ShutdownCancelsEachScanThenSwitchesTheModulesOffAndCloses) {
  Open();
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  ScanStartResult first = Start("/a", "mail");
  ScanStartResult second = Start("/b", "web");
  ASSERT_EQ(first.code, kOk);
  ASSERT_EQ(second.code, kOk);
  // Set by hand, so that the check after the shutdown can show it was cleared.
  TokenErrorLatch.store(1);
  DrovixStandin_ClearCallLog();

  Shutdown();

  const Calls calls = EngineCalls();
  // Two cancellations, three modules switched off and one close. The assertion stops the test here
  // because the indexes and the begin() + 2 below need these entries.
  ASSERT_EQ(calls.size(), 6u);
  // The cancellations come in the map's order.
  EXPECT_EQ((std::set<std::string>{calls[0], calls[1]}),
            (std::set<std::string>{"AV_Cancel_ScanEx 42 " + first.scan_id,
                                   "AV_Cancel_ScanEx 42 " + second.scan_id}));
  EXPECT_EQ(Calls(calls.begin() + 2, calls.end()),
            (Calls{"AV_DisableScanner 42 hash", "AV_DisableScanner 42 extensionscan",
                   "AV_DisableScanner 42 quickscan", "AV_Close 42"}));
  EXPECT_EQ(Await(first.results), Results{CancelledScanResult()});
  EXPECT_EQ(Await(second.results), Results{CancelledScanResult()});
  const auto cancellations = handler_->Cancellations();
  ASSERT_EQ(cancellations.size(), 2u);
  for (const CancellationEvent& c : cancellations) {
    // The order of the cancellations is open, so the expected file is chosen by the scan id.
    EXPECT_EQ(c.file, (c.scan_id == first.scan_id ? File{"/a", "mail"} : File{"/b", "web"}));
  }
  EXPECT_FALSE(Scanner::IsInitialized());
  EXPECT_EQ(TokenErrorLatch.load(), 0);
  EXPECT_EQ(ActiveScans::Instance().Size(), 0u);
  EXPECT_EQ(DrovixStandin_InFlight(), 0u);
}

TEST_F(ScannerConnection, ShutdownWithoutScansAndWhileClosed) {
  Open();
  EXPECT_EQ(Scanner::Shutdown(), kOk);
  EXPECT_EQ(EngineCalls(), (Calls{"AV_DisableScanner 42 hash", "AV_DisableScanner 42 extensionscan",
                                  "AV_DisableScanner 42 quickscan", "AV_Close 42"}));
  DrovixStandin_ClearCallLog();
  // A second shutdown has no handle to work on: it answers kScannerClosed and makes no engine
  // call.
  EXPECT_EQ(Scanner::Shutdown(), kScannerClosed);
  EXPECT_TRUE(EngineCalls().empty());
}

TEST_F(ScannerConnection, EnableMlModelCreatesTheDirectoryThenConfiguresTheModel) {
  TempDir temp;
  boost::filesystem::create_directory(temp / "existing");
  Open();
  // The second path lacks two levels, so missing parents have to be created as well.
  for (const auto& dir : {temp / "existing", temp / "missing" / "model"}) {
    DrovixStandin_ClearCallLog();
    EXPECT_TRUE(Scanner::EnableMlModel(dir));
    EXPECT_TRUE(boost::filesystem::is_directory(dir));
    EXPECT_EQ(EngineCalls(),
              (Calls{"AV_EnableScanner 42 quickscan", "AV_SetMlConfiguration 42 " + dir.string(),
                     "AV_TrustMlPrediction 42 2"}));
  }
}

TEST_F(ScannerConnection, ModelDirectoryThatCannotBeCreatedGivesOneErrorLine) {
  TempDir temp;
  WriteFile(temp / "file", "x");
  Open();
  LogCapture capture([](HvOnLogEvent cb) { SetLogger(cb); });
  // A path below a regular file cannot become a directory.
  EXPECT_FALSE(Scanner::EnableMlModel(temp / "file" / "model"));
  const auto lines = capture.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, HvLogLevelError);
  const std::string prefix = "Failed to create model directory: ";
  EXPECT_EQ(lines[0].text.substr(0, prefix.size()), prefix);
  EXPECT_GT(lines[0].text.size(), prefix.size());  // followed by the system's message
  // The directory comes first: when it fails, quickscan is not even enabled.
  EXPECT_TRUE(EngineCalls().empty());
}

TEST_F(ScannerConnection, ModelSwitchesAndLoadedState) {
  TempDir temp;
  Open();
  EXPECT_FALSE(Scanner::IsMlModelLoaded());
  ASSERT_TRUE(Scanner::EnableMlModel(temp.path()));
  EXPECT_TRUE(Scanner::IsMlModelLoaded());
  DrovixStandin_ClearCallLog();
  Scanner::DisableMlModel();
  // Checked before the loaded state is asked for, because that question is an engine call too and
  // adds AV_IsMLLoaded to the log.
  EXPECT_EQ(EngineCalls(), Calls{"AV_DisableScanner 42 quickscan"});
  EXPECT_FALSE(Scanner::IsMlModelLoaded());
  EXPECT_EQ(EngineCalls(), (Calls{"AV_DisableScanner 42 quickscan", "AV_IsMLLoaded"}));
}

TEST_F(ScannerConnection, UploadTokenAndUrlReachTheEngine) {
  Open();
  Scanner::AllowUpload(true);
  Scanner::AllowUpload(false);
  Scanner::SetToken("new-token");
  Scanner::SetApiUrl("https://other.example");
  EXPECT_EQ(EngineCalls(),
            (Calls{"AV_EnableScannerUpload 42 1", "AV_EnableScannerUpload 42 0",
                   "AV_SetToken 42 new-token", "AV_SetAPIBaseURL 42 https://other.example"}));
}

TEST_F(ScannerConnection, LatchIsClearedBySetTokenAndShutdownButSurvivesInit) {
  Open();
  TokenErrorLatch.store(1);
  Scanner::SetToken("token");  // the same token as before
  EXPECT_EQ(TokenErrorLatch.load(), 0);

  TokenErrorLatch.store(1);
  ASSERT_EQ(Scanner::Shutdown(), kOk);
  EXPECT_EQ(TokenErrorLatch.load(), 0);

  // Set while the scanner is closed, so Init is the one step that could clear it before the check.
  TokenErrorLatch.store(1);
  Open();
  EXPECT_EQ(TokenErrorLatch.load(), 1);
}

}  // namespace
}  // namespace halvern::test
