// Every filesystem step of a delete, a quarantine and a restore, made to
// fail in turn: the file is whole at its path, or quarantined whole with
// its row, and never neither.
#include <errno.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "file_protection/restore_fixture.h"
#include "platform/path.h"
#include "support/fault_file_system.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using platform::FileStep;

const std::string kContent = std::string(9000, 'w') + "the end";  // three blocks

// How many calls of each kind `run` makes when nothing fails.
template <typename Run>
std::map<FileStep, int> CountSteps(Run run) {
  FaultFileSystem counter;
  run();
  std::map<FileStep, int> counts;
  for (const FileStep kind : AllFileSteps()) {
    if (const int count = counter.CallCount(kind); count > 0) counts[kind] = count;
  }
  return counts;
}

class FaultSweep : public RestoreTest {
 protected:
  // Whether the file is whole at `path`.
  static bool WholeAt(const fs::path& path) {
    boost::system::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error)) && ReadFile(path) == kContent;
  }

  // Whether a row lists the file at `original` as quarantined, with a whole
  // disarmed copy.
  bool QuarantinedWhole(const fs::path& original) {
    const std::optional<std::vector<indexer::FileRecord>> rows =
        protection_->Index()->GetQuarantined();
    for (const indexer::FileRecord& row : rows.value_or(std::vector<indexer::FileRecord>{})) {
      if (row.quarantine_info->original_path == platform::PathToUtf8(original) &&
          fs::is_regular_file(row.path) && ReadFile(row.path) == Disarmed(kContent)) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(FaultSweep, AQuarantineKeepsTheFileInOneFormWhicheverStepFails) {
  int n = 0;
  const auto quarantine = [&](int32_t&) {
    const fs::path path = WriteTestFile("file.exe", kContent, "q-" + std::to_string(n++));
    AddRow(path);
    fs::remove_all(temp_ / "quarantine");  // its levels are made each time
    return path;
  };
  const std::map<FileStep, int> counts = CountSteps([&] {
    int32_t ignored = 0;
    const fs::path path = quarantine(ignored);
    ASSERT_EQ(protection_->QuarantineFile(path, IdentityOf(path)), 2);
  });
  ASSERT_GT(counts.size(), 10u);
  for (const auto& [kind, count] : counts) {
    for (int nth = 1; nth <= count; ++nth) {
      SCOPED_TRACE(std::string(FileStepName(kind)) + " #" + std::to_string(nth));
      int32_t result = -1;
      const fs::path path = quarantine(result);
      const JudgedVersion identity = IdentityOf(path);
      {
        FaultFileSystem faults;
        faults.FailCall(kind, nth, EIO);
        result = protection_->QuarantineFile(path, identity);
      }
      const bool whole_at_path = WholeAt(path);
      const bool quarantined = QuarantinedWhole(path);
      EXPECT_TRUE(whole_at_path || quarantined) << "the file is lost";
      EXPECT_EQ(quarantined, result == 2);
      if (result == 0) {
        EXPECT_EQ(Row(path), (indexer::FileRecord{platform::PathToUtf8(path), kWhereFrom}));
      }
      // A temporary copy is left only where its own removal failed.
      if (kind != FileStep::kRemoveFile) {
        EXPECT_TRUE(TemporaryNames(config_.quarantine_dir).empty());
      }
    }
  }
}

TEST_F(FaultSweep, ARestoreKeepsTheFileInOneFormWhicheverStepFails) {
  int n = 0;
  const auto quarantined = [&] {
    const QuarantinedFile file = Quarantine("file.exe", kContent, 0640, "r-" + std::to_string(n++));
    fs::remove_all(file.original.parent_path());  // its folder is made again
    return file;
  };
  const QuarantinedFile probe = quarantined();
  const std::map<FileStep, int> counts =
      CountSteps([&] { ASSERT_EQ(Restore(probe.quarantined), kOk); });
  ASSERT_GT(counts.size(), 10u);
  for (const auto& [kind, count] : counts) {
    for (int nth = 1; nth <= count; ++nth) {
      SCOPED_TRACE(std::string(FileStepName(kind)) + " #" + std::to_string(nth));
      const QuarantinedFile file = quarantined();
      int32_t result = -1;
      {
        FaultFileSystem faults;
        faults.FailCall(kind, nth, EIO);
        result = Restore(file.quarantined);
      }
      const bool restored = WholeAt(file.original);
      EXPECT_TRUE(restored || StillQuarantined(file)) << "the file is lost";
      // Refused or failed: as before, but where what arrived at the
      // original could not be checked (the only status read at the
      // original's name when its folder was made): the file stands there
      // too. Restored: the file is in place.
      if (result == kOk) {
        EXPECT_TRUE(restored);
      } else {
        EXPECT_TRUE(StillQuarantined(file));
        EXPECT_EQ(NothingAt(file.original), kind != FileStep::kStatusAt);
      }
      if (kind != FileStep::kRemoveFile && fs::exists(file.original.parent_path())) {
        EXPECT_TRUE(TemporaryNames(file.original.parent_path()).empty());
      }
    }
  }
}

TEST_F(FaultSweep, ADeleteRemovesTheFileOrLeavesItWhicheverStepFails) {
  int n = 0;
  const auto indexed = [&] {
    const fs::path path = WriteTestFile("file.exe", kContent, "d-" + std::to_string(n++));
    AddRow(path);
    return path;
  };
  const std::map<FileStep, int> counts = CountSteps([&] {
    const fs::path path = indexed();
    ASSERT_EQ(protection_->DeleteFile(path, IdentityOf(path)), 1);
  });
  ASSERT_FALSE(counts.empty());
  for (const auto& [kind, count] : counts) {
    for (int nth = 1; nth <= count; ++nth) {
      SCOPED_TRACE(std::string(FileStepName(kind)) + " #" + std::to_string(nth));
      const fs::path path = indexed();
      const JudgedVersion identity = IdentityOf(path);
      int32_t result = -1;
      {
        FaultFileSystem faults;
        faults.FailCall(kind, nth, EIO);
        result = protection_->DeleteFile(path, identity);
      }
      EXPECT_EQ(result, 0);  // every step it takes is needed
      // Only the last step, which tells whether the removal took the judged
      // file's name, comes after the file went: untold, it is not claimed.
      const bool after_removal = kind == FileStep::kPinnedStatus && nth == count;
      EXPECT_EQ(WholeAt(path), !after_removal);
    }
  }
}

}  // namespace
}  // namespace halvern::test
