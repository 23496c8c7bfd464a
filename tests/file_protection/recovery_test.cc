// The start's recovery where the index fails: a restore whose row could
// not move back keeps its copy marked, and the next start moves the row
// back; a start that cannot read the rows removes nothing, since a name of
// a temporary's form may then be a listed copy or a mark.
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/data_dir_names.h"
#include "common/result_codes.h"
#include "file_protection/file_protection_fixture.h"
#include "file_protection/start_stop_fixture.h"
#include "history/raw_database.h"
#include "interface/host_log.h"
#include "platform/path.h"
#include "support/fault_file_system.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using platform::FileStep;
using Lines = std::vector<LogLine>;

constexpr char kRecovered[] = "Recovered an interrupted quarantine or restore: ";

class RecoveryTest : public StartStopTest {
 protected:
  void SetUp() override {
    StartStopTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(InstallRunningService());
    ASSERT_EQ(Start(), kOk);
  }

  // Another connection's exclusive hold of the index: every statement of
  // the library on it fails until it is released.
  void LockIndex() {
    lock_ = std::make_unique<RawDatabase>(config_.settings.data_dir / kProtectedDirName /
                                          kIndexFileName);
    ASSERT_EQ(lock_->Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
  }
  void UnlockIndex() { lock_.reset(); }

  // The file, indexed and quarantined: its quarantined copy.
  fs::path Quarantined(const fs::path& original) {
    fs::create_directories(original.parent_path());
    WriteFile(original, kEicar);
    const std::string text = platform::PathToUtf8(original);
    EXPECT_TRUE(protection_->Index()->Add(indexer::FileRecord{text, kWhereFrom}));
    EXPECT_EQ(protection_->QuarantineFile(original, IdentityOf(original)), 2);
    const std::vector<indexer::FileRecord> rows = protection_->Index()->GetQuarantined().value();
    for (const indexer::FileRecord& row : rows) {
      if (row.quarantine_info->original_path == text) return row.path;
    }
    ADD_FAILURE() << "not quarantined: " << original;
    return {};
  }

  bool Listed(const fs::path& copy) {
    const std::optional<indexer::FileRecord> row =
        protection_->Index()->Get(platform::PathToUtf8(copy));
    return row && row->quarantine_info;
  }

  std::unique_ptr<RawDatabase> lock_;
};

TEST_F(RecoveryTest, ARowThatCouldNotMoveBackIsMovedBackByTheNextStart) {
  const fs::path original = temp_ / "files" / "setup.exe";
  const fs::path copy = Quarantined(original);
  {
    FaultFileSystem faults;
    // From the copy's mark on, the index refuses.
    faults.RunBefore(FileStep::kRename, 1, [&](const fs::path&) { LockIndex(); });
    LogCapture log(ViaSetLogger());
    EXPECT_EQ(protection_->UnquarantineFile(platform::PathToUtf8(copy)), kOk);
    EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelError, "Failed to unquarantine a file in indexer"}}));
  }
  UnlockIndex();
  EXPECT_EQ(ReadFile(original), kEicar);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(Listed(copy));
  const std::string name = copy.filename().string();
  const fs::path mark = copy.parent_path() / (".quarantine-temp-" + name.substr(name.size() - 36));
  EXPECT_EQ(ReadFile(mark), Disarmed(kEicar));

  Stop();
  LogCapture log(ViaSetLogger());
  ASSERT_EQ(Start(), kOk);
  EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelWarning,
                                 std::string(kRecovered) +
                                     "0 temporary copies removed, 1 rows moved back"}}));
  EXPECT_FALSE(Listed(copy));
  const std::optional<indexer::FileRecord> row =
      protection_->Index()->Get(platform::PathToUtf8(original));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->quarantine_info);
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_EQ(ReadFile(original), kEicar);
}

TEST_F(RecoveryTest, AStartThatCannotReadTheRowsRemovesNothing) {
  // Its copy's name is exactly a temporary's: only its row tells.
  const fs::path copy = Quarantined(temp_ / "files" / ".quarantine-temp");
  const fs::path debris = config_.quarantine_dir / ".quarantine-temp-0c4a8f62-5d1e-4b7a-9f3e-2a6b1c8d7e90";
  WriteFile(debris, "partial");
  Stop();
  {
    FaultFileSystem faults;
    // The index is open; the recovery's first step takes it away.
    faults.RunBefore(FileStep::kOpenDirectory, FaultFileSystem::kEveryCall,
                     [&](const fs::path& path) {
                       if (path == config_.quarantine_dir && !lock_) LockIndex();
                     });
    LogCapture log(ViaSetLogger());
    ASSERT_EQ(Start(), kOk);
    EXPECT_FALSE(log.ContainsPrefix(HvLogLevelWarning, kRecovered));
  }
  ASSERT_TRUE(lock_) << "the recovery did not open the quarantine directory";
  UnlockIndex();
  EXPECT_EQ(ReadFile(copy), Disarmed(kEicar));
  EXPECT_EQ(ReadFile(debris), "partial");

  // With the rows, the debris goes and the copy stays.
  Stop();
  LogCapture log(ViaSetLogger());
  ASSERT_EQ(Start(), kOk);
  EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelWarning,
                                 std::string(kRecovered) +
                                     "1 temporary copies removed, 0 rows moved back"}}));
  EXPECT_FALSE(fs::exists(debris));
  EXPECT_TRUE(Listed(copy));
  EXPECT_EQ(protection_->UnquarantineFile(platform::PathToUtf8(copy)), kOk);
  EXPECT_EQ(ReadFile(temp_ / "files" / ".quarantine-temp"), kEicar);
  EXPECT_FALSE(fs::exists(copy));
}

}  // namespace
}  // namespace halvern::test
