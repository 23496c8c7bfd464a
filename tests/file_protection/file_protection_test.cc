// The object itself: its instance and lifetime, its stores, the opening of
// the scanner, and the forwards of host requests to the engine.
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/data_dir_names.h"
#include "common/result_codes.h"
#include "drovix_control.h"
#include "file_protection/file_protection_fixture.h"
#include "interface/instance.h"
#include "platform/path.h"
#include "scanner/scanner.h"
#include "scanner/scanner_fixture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using Calls = std::vector<std::string>;

TEST(FileProtectionInstance, IsMadeOnceAndLivesOnWithItsLastUser) {
  EXPECT_EQ(FileProtection::Instance(), nullptr);
  FileProtection::DestroyInstance();  // nothing to destroy
  FileProtectionConfig first;
  first.quarantine_dir = "/first";
  FileProtectionConfig second;
  second.quarantine_dir = "/second";
  second.keep_history = false;

  FileProtection* const made = FileProtection::CreateInstance(first);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(FileProtection::Instance(), made);
  // A second creation keeps the first object and its configuration.
  EXPECT_EQ(FileProtection::CreateInstance(second), made);
  EXPECT_EQ(made->config().quarantine_dir, "/first");
  EXPECT_TRUE(made->config().keep_history);
  EXPECT_FALSE(made->HasIndex());
  EXPECT_FALSE(made->HasDatabase());

  // The driver client's adapter keeps the object after its destruction.
  std::shared_ptr<DriverEvents> driver = made->NewDriverEvents();
  std::weak_ptr<FileProtection> object = made->shared_from_this();
  FileProtection::DestroyInstance();
  EXPECT_EQ(FileProtection::Instance(), nullptr);
  ASSERT_FALSE(object.expired());
  // Not started: the file passes and the notice does nothing.
  EXPECT_EQ(driver->OnFileEvent(File{"/a", "web"}, "app"), FileVerdict::Allow);
  driver->OnFileEventDone("/a", 1);
  driver.reset();
  EXPECT_TRUE(object.expired());

  // A new instance is a new object with the new configuration.
  FileProtection* const again = FileProtection::CreateInstance(second);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->config().quarantine_dir, "/second");
  FileProtection::DestroyInstance();
}

TEST(FileProtectionConfig, TakesTheSettingsAndKeepsTheHistoryByDefault) {
  const EngineSettings settings{"/data", "/lib", "https://api.example", "token"};
  const FileProtectionConfig config(settings);
  EXPECT_EQ(config.settings.data_dir, settings.data_dir);
  EXPECT_EQ(config.settings.library_dir, settings.library_dir);
  EXPECT_EQ(config.settings.api_url, settings.api_url);
  EXPECT_EQ(config.settings.api_token, settings.api_token);
  EXPECT_TRUE(config.quarantine_dir.empty());
  EXPECT_TRUE(config.driver_service_name.empty());
  EXPECT_TRUE(config.driver_altitude.empty());
  EXPECT_TRUE(config.keep_history);
}

class Stores : public StoresTest {
 protected:
  fs::path Protected() const { return config_.settings.data_dir / kProtectedDirName; }
};

TEST_F(Stores, OpenMakesTheIndexAndTheHistoryInTheProtectedDirectory) {
  EXPECT_TRUE(protection_->HasIndex());
  EXPECT_TRUE(protection_->HasDatabase());
  EXPECT_TRUE(fs::is_regular_file(Protected() / kIndexFileName));
  EXPECT_TRUE(fs::is_regular_file(Protected() / kHistoryFileName));

  // A second open replaces both; the old ones go with their last user.
  std::weak_ptr<indexer::Indexer> old_index = protection_->Index();
  std::weak_ptr<ScanHistory> old_history = protection_->History();
  EXPECT_EQ(protection_->OpenStores(), kOk);
  EXPECT_TRUE(old_index.expired());
  EXPECT_TRUE(old_history.expired());

  protection_->CloseStores();
  EXPECT_FALSE(protection_->HasIndex());
  EXPECT_FALSE(protection_->HasDatabase());
  EXPECT_EQ(protection_->Index(), nullptr);

  // "protected" is made again, one level deep, when it went missing, and
  // is kept from other users as the instance keeps it, whatever the umask.
  fs::remove_all(Protected());
  const mode_t umask_before = ::umask(022);
  EXPECT_EQ(protection_->OpenStores(), kOk);
  ::umask(umask_before);
  EXPECT_TRUE(fs::is_regular_file(Protected() / kIndexFileName));
  EXPECT_EQ(fs::status(Protected()).permissions(), fs::owner_all);
}

TEST_F(Stores, AStoreThatDoesNotOpenIsReported) {
  std::weak_ptr<indexer::Indexer> held_index = protection_->Index();

  // The history cannot open: 100, with the new index in place.
  fs::remove(Protected() / kHistoryFileName);
  fs::create_directory(Protected() / kHistoryFileName);
  EXPECT_EQ(protection_->OpenStores(), kHistoryNotOpened);
  EXPECT_TRUE(held_index.expired());
  EXPECT_TRUE(protection_->HasIndex());

  // The index cannot open: 306, and the held one stays.
  held_index = protection_->Index();
  fs::rename(Protected() / kIndexFileName, Protected() / "moved.db");
  fs::create_directory(Protected() / kIndexFileName);
  EXPECT_EQ(protection_->OpenStores(), kIndexNotOpened);
  EXPECT_EQ(protection_->Index(), held_index.lock());
}

class WithoutHistory : public StoresTest {
 protected:
  bool KeepsHistory() const override { return false; }
};

TEST_F(WithoutHistory, OpenLeavesTheHistoryAbsent) {
  EXPECT_TRUE(protection_->HasIndex());
  EXPECT_FALSE(protection_->HasDatabase());
  EXPECT_FALSE(fs::exists(config_.settings.data_dir / kProtectedDirName / kHistoryFileName));
}

class OpenScanner : public StoresTest {
 protected:
  void TearDown() override {
    MutexLock api(&ApiMutex);
    if (Scanner::IsInitialized()) Scanner::Shutdown();
    StoresTest::TearDown();
  }
};

TEST_F(OpenScanner, AnswersInitsCodeAndHandsTheTokenOverOnceMore) {
  struct Case {
    std::string name;
    int32_t init_answer;
    std::string token;
    int32_t code;
    Calls calls;  // the engine's calls about the token, in order
  };
  const Case cases[] = {
      {"opened", 7, "token", kOk, {"AV_SetToken 7 token", "AV_SetToken 7 token"}},
      {"opened without a token", 7, "", kOk, {"AV_SetToken 7 "}},
      {"engine gives no handle", 0, "token", kEngineNotOpened, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrovixStandin_Reset();
    DrovixStandin_SetInitAnswer(c.init_answer);
    config_.settings.api_token = c.token;
    protection_ = std::make_shared<FileProtection>(config_);
    EXPECT_EQ(protection_->OpenScanner(), c.code);
    EXPECT_EQ(protection_->IsScannerInitialized(), c.code == kOk);
    Calls token_calls;
    for (const std::string& call : EngineCalls()) {
      if (call.rfind("AV_SetToken", 0) == 0) token_calls.push_back(call);
    }
    EXPECT_EQ(token_calls, c.calls);
    if (c.code != kOk) continue;
    // Already open: 302, and the new handler is not kept.
    EXPECT_EQ(protection_->OpenScanner(), kScannerAlreadyOpen);
    MutexLock api(&ApiMutex);
    Scanner::Shutdown();
  }
}

TEST_F(OpenScanner, TheScannerHoldsTheObjectUntilItShutsDown) {
  DrovixStandin_SetInitAnswer(3);
  ASSERT_EQ(protection_->OpenScanner(), kOk);
  std::weak_ptr<FileProtection> object = protection_;
  protection_->CloseStores();
  protection_.reset();
  EXPECT_FALSE(object.expired());
  {
    MutexLock api(&ApiMutex);
    Scanner::Shutdown();
  }
  EXPECT_TRUE(object.expired());
  protection_ = std::make_shared<FileProtection>(config_);  // for the fixture's tear-down
}

TEST_F(RoadTest, RequestsAreForwardedToTheEngine) {
  const std::string model = platform::PathToUtf8(config_.settings.data_dir / kModelDirName);
  struct Case {
    std::string name;
    void (*request)(FileProtection&);
    Calls calls;
  };
  const Case cases[] = {
      {"upload on", [](FileProtection& p) { p.AllowFileUpload(true); },
       {"AV_EnableScannerUpload 42 1"}},
      {"upload off", [](FileProtection& p) { p.AllowFileUpload(false); },
       {"AV_EnableScannerUpload 42 0"}},
      {"new token", [](FileProtection& p) { p.SetApiToken("fresh"); }, {"AV_SetToken 42 fresh"}},
      {"new URL", [](FileProtection& p) { p.SetApiUrl("https://other.example"); },
       {"AV_SetAPIBaseURL 42 https://other.example"}},
      {"model on", [](FileProtection& p) { EXPECT_EQ(p.EnableMlModel(), kOk); },
       {"AV_EnableScanner 42 quickscan", "AV_SetMlConfiguration 42 " + model,
        "AV_TrustMlPrediction 42 2"}},
      {"model loaded?", [](FileProtection& p) { EXPECT_TRUE(p.IsMlModelLoaded()); },
       {"AV_IsMLLoaded"}},
      {"model off", [](FileProtection& p) { p.DisableMlModel(); },
       {"AV_DisableScanner 42 quickscan"}},
      {"cancel without a scan", [](FileProtection& p) { p.CancelFileScan("/nothing"); }, {}},
  };
  MutexLock api(&ApiMutex);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrovixStandin_ClearCallLog();
    c.request(*protection_);
    EXPECT_EQ(EngineCalls(), c.calls);
  }
  // The object keeps what it handed on.
  EXPECT_EQ(protection_->config().settings.api_token, "fresh");
  EXPECT_EQ(protection_->config().settings.api_url, "https://other.example");
  EXPECT_TRUE(fs::is_directory(model));
}

TEST_F(RoadTest, TheModelNeedsTokenUrlAndItsDirectory) {
  MutexLock api(&ApiMutex);
  protection_->SetApiToken("");
  EXPECT_EQ(protection_->EnableMlModel(), kBadArgument);
  protection_->SetApiToken("token");
  protection_->SetApiUrl("");
  EXPECT_EQ(protection_->EnableMlModel(), kBadArgument);
  protection_->SetApiUrl("https://api.example");
  // A file where the model directory should be.
  WriteFile(config_.settings.data_dir / kModelDirName, "in the way");
  DrovixStandin_ClearCallLog();
  EXPECT_EQ(protection_->EnableMlModel(), kBadArgument);
  EXPECT_TRUE(EngineCalls().empty());
}

TEST_F(RoadTest, AReplacedCallbackIsUsedFromTheNextEventOn) {
  const fs::path path = WriteTestFile("a.txt", "hello");
  int first = 0, second = 0;
  protection_->SetOnFileDownloadedEvent([&](const File&, DownloadAction& a) {
    ++first;
    a = DownloadAction::Skip;
  });
  EXPECT_EQ(VerdictFor(FileAt(path)), FileVerdict::Allow);
  protection_->SetOnFileDownloadedEvent([&](const File&, DownloadAction&) { ++second; });
  EXPECT_EQ(VerdictFor(FileAt(path)), FileVerdict::Allow);
  protection_->SetOnFileDownloadedEvent(nullptr);  // cleared: scanned without asking
  EXPECT_EQ(VerdictFor(FileAt(path)), FileVerdict::Allow);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(EngineScanned(platform::PathToUtf8(path)));
}

}  // namespace
}  // namespace halvern::test
