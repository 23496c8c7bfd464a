// Restore with each filesystem step made to fail: before the file is in
// place, the quarantined copy, its row and the original path stay as they
// were (only the original's folder may have been made) and no temporary
// copy is left unless its own removal failed; once it is in place, the
// restore stands and what could not be finished is logged.
#include <errno.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/data_dir_names.h"
#include "common/result_codes.h"
#include "file_protection/restore_fixture.h"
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

const std::string kContent = std::string(5000, 'r') + "the end";  // two blocks
const std::string kNotRestored = "Failed to restore file";
const std::string kCopyKept = "Failed to delete the quarantined file after unquarantine: ";

struct Case {
  std::string name;
  std::vector<StepFault> faults;
  int32_t code;
  std::optional<std::string> line;  // the one error line, if any
  bool copy_kept;                   // restored, with the quarantined copy still there
  bool temporary_left;              // only where its own removal failed
  bool original_written = false;    // failed after the move: the file is there too
  bool mark_left = false;           // restored, the copy under its mark of a finished restore
};

// Where the filesystem makes no unnamed file, the restored file is written
// under a temporary name instead.
constexpr StepFault kNoUnnamedFile{FileStep::kOpenUnnamedForWriting, 1, EOPNOTSUPP};

// The steps in a restore's order: the quarantined copy's directory opened
// (OpenDirectory #1), the copy opened and checked (GetStatus #1); the
// original's folder looked for (OpenDirectory #2, missing here) and made
// (MakeDirectory, OpenMadeDirectory, SetDirectoryOwner, SyncDirectory #1
// into its parent); the space asked for; the copy written back as an
// unnamed file (OpenUnnamedForWriting, GetWritableStatus, Read, Write,
// GetStatus #2 for the permissions, SetOwner, SetMode, Sync, Close), linked
// into place (LinkAs) and shown to be there (StatusAt #1); the folder
// flushed (SyncDirectory #2); the quarantined copy marked as restored
// (Rename) and its directory flushed (SyncDirectory #3); the row moved
// back, and the mark removed. Without an unnamed file: OpenForWriting of the
// temporary name, and RenameNoReplace in place of LinkAs.
const std::vector<Case>& Cases() {
  static const std::string kMissing = "Quarantined file does not exist";
  static const std::string kNoDirectory = "Failed to restore directory: ";
  static const std::vector<Case> cases = {
      {"quarantine directory missing", {{FileStep::kOpenDirectory, 1, ENOENT}},
       kQuarantinedMissing, kMissing, false, false},
      {"a link on the way to the quarantine directory", {{FileStep::kOpenDirectory, 1, ELOOP}},
       kQuarantinedMissing, kMissing, false, false},
      {"quarantine directory not opened", {{FileStep::kOpenDirectory, 1, EACCES}},
       kRestoreFailed, kNotRestored, false, false},
      {"quarantined file gone", {{FileStep::kOpenForReading, 1, ENOENT}}, kQuarantinedMissing,
       kMissing, false, false},
      {"a link in the quarantined file's place", {{FileStep::kOpenForReading, 1, ELOOP}},
       kQuarantinedMissing, kMissing, false, false},
      {"quarantined file not opened", {{FileStep::kOpenForReading, 1, EACCES}}, kRestoreFailed,
       kNotRestored, false, false},
      {"quarantined file not read from the disk", {{FileStep::kOpenForReading, 1, EIO}},
       kRestoreFailed, kNotRestored, false, false},
      {"quarantined file not checked", {{FileStep::kGetStatus, 1, EIO}}, kQuarantinedMissing,
       kMissing, false, false},
      {"original's folder not looked for", {{FileStep::kOpenDirectory, 2, EACCES}},
       kOriginalExists, "Original file exists", false, false},
      {"directory not made", {{FileStep::kMakeDirectory, 1, EACCES}}, kDirectoryError,
       kNoDirectory + ErrorText(EACCES), false, false},
      {"made directory not shown to be the one made", {{FileStep::kOpenMadeDirectory, 1, ESTALE}},
       kDirectoryError, kNoDirectory + ErrorText(ESTALE), false, false},
      {"made directory not flushed", {{FileStep::kSyncDirectory, 1, EIO}}, kDirectoryError,
       kNoDirectory + ErrorText(EIO), false, false},
      {"space not known", {{FileStep::kAvailableSpace, 1, EIO}}, kRestoreFailed, kNotRestored,
       false, false},
      {"unnamed file not made", {{FileStep::kOpenUnnamedForWriting, 1, EACCES}}, kRestoreFailed,
       kNotRestored, false, false},
      {"unnamed file not supported by the filesystem", {kNoUnnamedFile}, kOk, std::nullopt, false,
       false},
      {"unnamed file not supported by the kernel", {{FileStep::kOpenUnnamedForWriting, 1, EISDIR}},
       kOk, std::nullopt, false, false},
      {"unnamed file refused as an unknown flag", {{FileStep::kOpenUnnamedForWriting, 1, EINVAL}},
       kOk, std::nullopt, false, false},
      {"temporary copy not opened", {kNoUnnamedFile, {FileStep::kOpenForWriting, 1, EACCES}},
       kRestoreFailed, kNotRestored, false, false},
      {"written file not identified", {{FileStep::kGetWritableStatus, 1, EIO}}, kRestoreFailed,
       kNotRestored, false, false},
      {"first read", {{FileStep::kRead, 1, EIO}}, kRestoreFailed, kNotRestored, false, false},
      {"second read", {{FileStep::kRead, 2, EIO}}, kRestoreFailed, kNotRestored, false, false},
      {"write", {{FileStep::kWrite, 2, ENOSPC}}, kRestoreFailed, kNotRestored, false, false},
      {"permissions not read", {{FileStep::kGetStatus, 2, EIO}}, kRestoreFailed, kNotRestored,
       false, false},
      {"mode not set", {{FileStep::kSetMode, 1, EPERM}}, kRestoreFailed, kNotRestored, false,
       false},
      {"copy not flushed", {{FileStep::kSync, 1, EIO}}, kRestoreFailed, kNotRestored, false,
       false},
      {"copy not closed", {{FileStep::kClose, 1, EIO}}, kRestoreFailed, kNotRestored, false,
       false},
      {"temporary copy failed and was not removed",
       {kNoUnnamedFile, {FileStep::kWrite, 1, ENOSPC}, {FileStep::kRemoveFile, 1, EACCES}},
       kRestoreFailed, kNotRestored, false, true},
      {"link refused", {{FileStep::kLinkAs, 1, EXDEV}}, kRestoreFailed, std::nullopt, false,
       false},
      {"move refused", {kNoUnnamedFile, {FileStep::kRenameNoReplace, 1, EXDEV}}, kRestoreFailed,
       std::nullopt, false, false},
      {"move refused and the temporary copy not removed",
       {kNoUnnamedFile, {FileStep::kRenameNoReplace, 1, EXDEV}, {FileStep::kRemoveFile, 1, EACCES}},
       kRestoreFailed, std::nullopt, false, true},
      {"what arrived not identified", {{FileStep::kStatusAt, 1, EIO}}, kRestoreFailed,
       kNotRestored, false, false, true},
      {"what arrived under the temporary name not identified",
       {kNoUnnamedFile, {FileStep::kStatusAt, 1, EIO}}, kRestoreFailed, kNotRestored, false, false,
       true},
      {"folder not given away", {{FileStep::kSetDirectoryOwner, 1, EPERM}}, kOk, std::nullopt,
       false, false},
      {"owner not taken", {{FileStep::kSetOwner, 1, EPERM}}, kOk, std::nullopt, false, false},
      {"directory not flushed", {{FileStep::kSyncDirectory, 2, EIO}}, kOk,
       kCopyKept + ErrorText(EIO), true, false},
      {"quarantined copy not marked", {{FileStep::kRename, 1, EBUSY}}, kOk,
       kCopyKept + ErrorText(EBUSY), true, false},
      // A crash could only undo the mark: the copy is whole in any case.
      {"mark not flushed", {{FileStep::kSyncDirectory, 3, EIO}}, kOk, std::nullopt, false, false},
      {"quarantined copy not removed", {{FileStep::kRemoveFile, 1, EBUSY}}, kOk,
       kCopyKept + ErrorText(EBUSY), false, false, false, true},
  };
  return cases;
}

using RestoreFaults = RestoreTest;

TEST_F(RestoreFaults, EveryFailingStepKeepsTheFileInOneOfItsForms) {
  int n = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const QuarantinedFile file =
        Quarantine("file.exe", kContent, 0640, "row-" + std::to_string(n++));
    fs::remove_all(file.original.parent_path());  // so that its folder must be made
    LogCapture log(ViaSetLogger());
    int32_t result = -1;
    {
      FaultFileSystem faults;
      for (const StepFault& f : c.faults) faults.FailCall(f.kind, f.nth, f.error);
      result = Restore(file.quarantined);
    }
    EXPECT_EQ(result, c.code);
    Lines expected_lines;
    if (c.line) expected_lines.push_back({HvLogLevelError, *c.line});
    EXPECT_EQ(log.Lines(), expected_lines);
    EXPECT_EQ(TemporaryNames(file.original.parent_path()).size(), c.temporary_left ? 1u : 0u);
    if (result != kOk) {
      EXPECT_TRUE(StillQuarantined(file));
      if (c.original_written) {
        EXPECT_EQ(ReadFile(file.original), kContent);
        EXPECT_FALSE(Row(file.original));
      } else {
        EXPECT_TRUE(NothingAt(file.original));
      }
      continue;
    }
    EXPECT_EQ(ReadFile(file.original), kContent);
    indexer::FileRecord moved = file.row;
    moved.path = platform::PathToUtf8(file.original);
    moved.quarantine_info.reset();
    EXPECT_EQ(Row(file.original), moved);
    EXPECT_FALSE(Row(file.quarantined));
    EXPECT_EQ(fs::exists(file.quarantined), c.copy_kept);
    const fs::path mark = MarkOf(file);
    EXPECT_EQ(fs::exists(mark), c.mark_left);
    fs::remove(mark);
  }
}

// The mark stays with the row, for the next start to move the row back.
TEST_F(RestoreFaults, ARowThatCannotMoveBackLeavesTheRestoredFile) {
  const QuarantinedFile file = Quarantine("file.exe", kContent);
  FaultFileSystem faults;
  // The index's table goes between the file's restore and the row's move.
  faults.RunBefore(FileStep::kRename, 1, [&](const fs::path&) {
    RawDatabase raw(config_.settings.data_dir / kProtectedDirName / kIndexFileName);
    EXPECT_EQ(raw.Exec("DROP TABLE files"), 0);
  });
  LogCapture log(ViaSetLogger());
  EXPECT_EQ(Restore(file.quarantined), kOk);
  EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelError, "Failed to unquarantine a file in indexer"}}));
  EXPECT_EQ(ReadFile(file.original), kContent);
  EXPECT_FALSE(fs::exists(file.quarantined));
  EXPECT_EQ(ReadFile(MarkOf(file)), Disarmed(kContent));
}

}  // namespace
}  // namespace halvern::test
