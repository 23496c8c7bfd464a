// Quarantine with each filesystem step made to fail: the file is never lost
// (it stays in place and readable, or a complete disarmed copy is in the
// quarantine directory with its row pointing at it), no temporary copy is
// left unless its own removal failed, and the log says exactly what failed.
#include <errno.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_protection/file_protection_fixture.h"
#include "interface/host_log.h"
#include "platform/path.h"
#include "support/fault_file_system.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using platform::FileStep;

const std::string kContent = std::string(5000, 'p') + "the end";  // two blocks

struct Case {
  std::string name;
  std::vector<StepFault> faults;
  bool indexed;
  int32_t result;
  std::optional<std::string> line;  // the one error line, if any
  bool temporary_left;              // only where its own removal failed
  bool quarantine_made = true;      // else it is missing, several levels deep
};

const std::string kDisarmFailed = "Failed to disarm file";
const std::string kNoDirectory = "Failed to create quarantine directory: ";
const std::string kNotRemoved = "Failed to delete the original file after quarantine: ";

// The steps in a quarantine's order: the file's parent is opened
// (OpenDirectory #1) and its name looked up (StatusAt #1), the file opened
// and its status read (GetStatus #1); the quarantine directory opened
// (OpenDirectory #2) or made level by level, and the room left in it read
// (AvailableSpace); the copy written (Read, Write, GetStatus #2 for the
// permissions, SetOwner, SetMode, Sync, Close), renamed and flushed into
// the directory (SyncDirectory); the row moved; the file at the name held
// (OpenForStatus) and checked again (PinnedStatus #1), the name removed,
// and the held file looked at once more (PinnedStatus #2).
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"file's directory not opened", {{FileStep::kOpenDirectory, 1, EACCES}}, true, 0,
       kDisarmFailed, false},
      {"file not looked up", {{FileStep::kStatusAt, 1, EIO}}, true, 0, kDisarmFailed, false},
      {"file not opened", {{FileStep::kOpenForReading, 1, EACCES}}, true, 0, kDisarmFailed, false},
      {"opened file not checked", {{FileStep::kGetStatus, 1, EIO}}, true, 0, kDisarmFailed, false},
      {"directory not opened", {{FileStep::kOpenDirectory, 2, EACCES}}, true, 0,
       kNoDirectory + ErrorText(EACCES), false},
      {"room not read", {{FileStep::kAvailableSpace, 1, EIO}}, true, 0, kDisarmFailed, false},
      {"directory not made", {{FileStep::kMakeDirectory, 1, EACCES}}, true, 0,
       kNoDirectory + ErrorText(EACCES), false, false},
      {"made directory not flushed", {{FileStep::kSyncDirectory, 1, EIO}}, true, 0,
       kNoDirectory + ErrorText(EIO), false, false},
      {"copy not opened", {{FileStep::kOpenForWriting, 1, EACCES}}, true, 0, kDisarmFailed, false},
      {"first read", {{FileStep::kRead, 1, EIO}}, true, 0, kDisarmFailed, false},
      {"second read", {{FileStep::kRead, 2, EIO}}, true, 0, kDisarmFailed, false},
      {"write", {{FileStep::kWrite, 2, ENOSPC}}, true, 0, kDisarmFailed, false},
      {"permissions not read", {{FileStep::kGetStatus, 2, EIO}}, true, 0, kDisarmFailed, false},
      {"mode not set", {{FileStep::kSetMode, 1, EPERM}}, true, 0, kDisarmFailed, false},
      {"copy not flushed", {{FileStep::kSync, 1, EIO}}, true, 0, kDisarmFailed, false},
      {"copy not closed", {{FileStep::kClose, 1, EIO}}, true, 0, kDisarmFailed, false},
      {"copy failed and was not removed",
       {{FileStep::kWrite, 1, ENOSPC}, {FileStep::kRemoveFile, 1, EACCES}}, true, 0,
       kDisarmFailed, true},
      {"rename", {{FileStep::kRename, 1, EXDEV}}, true, 0, std::nullopt, false},
      {"rename failed and the copy was not removed",
       {{FileStep::kRename, 1, EXDEV}, {FileStep::kRemoveFile, 1, EACCES}}, true, 0,
       std::nullopt, true},
      {"directory not flushed", {{FileStep::kSyncDirectory, 1, EIO}}, true, 0, std::nullopt,
       false},
      {"directory not flushed and the copy not removed",
       {{FileStep::kSyncDirectory, 1, EIO}, {FileStep::kRemoveFile, 1, EACCES}}, true, 0,
       std::nullopt, false},
      {"no row", {}, false, 0, "Failed to quarantine a file in indexer", false},
      {"no row and the copy not removed", {{FileStep::kRemoveFile, 1, EACCES}}, false, 0,
       "Failed to quarantine a file in indexer", false},
      {"owner not taken", {{FileStep::kSetOwner, 1, EPERM}}, true, 2, std::nullopt, false},
      {"file not held again", {{FileStep::kOpenForStatus, 1, EACCES}}, true, 2,
       kNotRemoved + ErrorText(EACCES), false},
      {"held file not checked", {{FileStep::kPinnedStatus, 1, EIO}}, true, 2,
       kNotRemoved + ErrorText(EIO), false},
      {"what the removal took not told", {{FileStep::kPinnedStatus, 2, EIO}}, true, 2,
       kNotRemoved + ErrorText(EIO), false},
      {"file not removed", {{FileStep::kRemoveFile, 1, EBUSY}}, true, 2,
       kNotRemoved + ErrorText(EBUSY), false},
  };
  return cases;
}

class QuarantineFaults : public StoresTest {
 protected:
  // Whether a quarantined row for `original` points at a complete copy.
  bool CompleteCopyOf(const fs::path& original) {
    const std::optional<std::vector<indexer::FileRecord>> rows =
        protection_->Index()->GetQuarantined();
    if (!rows) return false;
    for (const indexer::FileRecord& row : *rows) {
      if (row.quarantine_info->original_path == platform::PathToUtf8(original) &&
          fs::exists(row.path) && ReadFile(row.path) == Disarmed(kContent)) {
        return true;
      }
    }
    return false;
  }

  bool TemporaryLeft() const {
    for (const std::string& name : QuarantineNames()) {
      if (name.rfind(".quarantine-temp-", 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(QuarantineFaults, EveryFailingStepKeepsTheFile) {
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteTestFile("file-" + std::to_string(n++) + ".exe", kContent);
    if (c.indexed) AddRow(path);
    if (c.quarantine_made) fs::create_directories(config_.quarantine_dir);
    int32_t result = -1;
    LogCapture log(ViaSetLogger());
    {
      FaultFileSystem faults;
      for (const StepFault& f : c.faults) faults.FailCall(f.kind, f.nth, f.error);
      result = protection_->QuarantineFile(path, IdentityOf(path));
    }
    EXPECT_EQ(result, c.result);
    std::vector<LogLine> expected_lines;
    if (c.line) expected_lines.push_back({HvLogLevelError, *c.line});
    EXPECT_EQ(log.Lines(), expected_lines);

    const bool original_kept = fs::exists(path) && ReadFile(path) == kContent;
    const bool copy_complete = CompleteCopyOf(path);
    EXPECT_TRUE(original_kept || copy_complete) << "the file is lost";
    EXPECT_EQ(copy_complete, result == 2);
    if (result == 0 && c.indexed) {
      EXPECT_EQ(Row(path), (indexer::FileRecord{platform::PathToUtf8(path), kWhereFrom}));
    }
    EXPECT_EQ(TemporaryLeft(), c.temporary_left);
    fs::remove_all(temp_ / "quarantine");
  }
}

}  // namespace
}  // namespace halvern::test
