// Restoring a quarantined file: the file comes back byte for byte with its
// owner, group and mode, its row moves back, and the steps run in their
// fixed order; a refusal changes nothing, and a file that appears at the
// original path in the last moment is never replaced.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "file_protection/restore_fixture.h"
#include "interface/host_log.h"
#include "platform/path.h"
#include "support/fault_file_system.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using platform::FileStep;
using Lines = std::vector<LogLine>;

// Three blocks, with bytes that no text conversion may touch.
const std::string kContent = std::string(9000, 'q') + std::string("\0\xff the end", 10);

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

TEST_F(RestoreTest, ARestoredFileIsTheOriginalAgainWithItsRow) {
  struct Case {
    std::string name;
    mode_t mode;
    bool folder_removed;  // the original folder went since the quarantine
  };
  const Case cases[] = {
      {"shared file, folder kept", 0644, false},
      {"program, folder removed", 0750, true},
      {"private file", 0600, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "folder-" + std::to_string(n) + "/a/b";
    // As root, the file belongs to another owner and group, and must get
    // them back.
    const bool root = ::geteuid() == 0;
    const QuarantinedFile file =
        Quarantine("file-" + std::to_string(n++), kContent, c.mode, folder, root);
    if (c.folder_removed) fs::remove_all(temp_ / ("folder-" + std::to_string(n - 1)));
    LogCapture log(ViaSetLogger());

    ASSERT_EQ(Restore(file.quarantined), kOk);
    EXPECT_EQ(log.Lines(), Lines{});
    EXPECT_EQ(ReadFile(file.original), kContent);
    const struct stat restored = StatOf(file.original);
    EXPECT_TRUE(S_ISREG(restored.st_mode));
    EXPECT_EQ(restored.st_mode & 07777, c.mode);
    const struct stat own = StatOf(temp_.path());
    EXPECT_EQ(restored.st_uid, root ? kOtherOwner : own.st_uid);
    EXPECT_EQ(restored.st_gid, root ? kOtherGroup : own.st_gid);
    EXPECT_FALSE(fs::exists(file.quarantined));
    EXPECT_FALSE(fs::exists(MarkOf(file)));
    EXPECT_TRUE(TemporaryNames(file.original.parent_path()).empty());
    // The row is back with its hash and scan result, and no longer listed.
    indexer::FileRecord expected = file.row;
    expected.path = platform::PathToUtf8(file.original);
    expected.quarantine_info.reset();
    EXPECT_EQ(Row(file.original), expected);
    EXPECT_FALSE(Row(file.quarantined));
    EXPECT_EQ(protection_->ListQuarantinedFiles().entries.size(), 0u);
  }
}

TEST_F(RestoreTest, AStaleRowAtTheOriginalPathMakesWay) {
  const QuarantinedFile file = Quarantine("report.pdf", kContent);
  // Indexed there since the quarantine, and removed again.
  ASSERT_TRUE(protection_->Index()->Add(
      indexer::FileRecord{platform::PathToUtf8(file.original), "https://elsewhere.example/"}));
  ASSERT_EQ(Restore(file.quarantined), kOk);
  indexer::FileRecord expected = file.row;
  expected.path = platform::PathToUtf8(file.original);
  expected.quarantine_info.reset();
  EXPECT_EQ(Row(file.original), expected);
  EXPECT_EQ(ReadFile(file.original), kContent);
}

TEST_F(RestoreTest, ARefusedRestoreChangesNothing) {
  enum class Setup { kNone, kNeverQuarantined, kCopyRemoved, kLinkAtCopy, kDirectoryAtCopy,
                     kCopyNotOpened, kQuarantineNotOpened, kOtherCase, kFileAtOriginal,
                     kLinkAtOriginal, kQuarantinedStatusFails, kOriginalStatusFails, kNoIndex };
  struct Case {
    std::string name;
    Setup setup;
    int32_t code;
    std::string line;
  };
  const std::string kMissing = "Quarantined file does not exist";
  const std::string kExists = "Original file exists";
  const std::string kNotRestored = "Failed to restore file";
  const Case cases[] = {
      {"unknown path", Setup::kNone, kQuarantinedMissing, kMissing},
      {"indexed, never quarantined", Setup::kNeverQuarantined, kQuarantinedMissing, kMissing},
      {"copy removed by hand", Setup::kCopyRemoved, kQuarantinedMissing, kMissing},
      {"a link in the copy's place", Setup::kLinkAtCopy, kQuarantinedMissing, kMissing},
      {"a directory in the copy's place", Setup::kDirectoryAtCopy, kQuarantinedMissing, kMissing},
      // There, but not to be opened: no restore, but no missing copy either.
      {"copy not opened", Setup::kCopyNotOpened, kRestoreFailed, kNotRestored},
      {"quarantine directory not opened", Setup::kQuarantineNotOpened, kRestoreFailed,
       kNotRestored},
      {"spelled in another case", Setup::kOtherCase, kQuarantinedMissing, kMissing},
      {"status of the copy not read", Setup::kQuarantinedStatusFails, kQuarantinedMissing,
       kMissing},
      {"no index open", Setup::kNoIndex, kQuarantinedMissing, kMissing},
      {"file at the original path", Setup::kFileAtOriginal, kOriginalExists, kExists},
      {"dangling link at the original path", Setup::kLinkAtOriginal, kOriginalExists, kExists},
      {"status of the original not read", Setup::kOriginalStatusFails, kOriginalExists, kExists},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!protection_->HasIndex()) {
      ASSERT_EQ(protection_->OpenStores(), kOk);
    }
    const QuarantinedFile file = Quarantine("f" + std::to_string(n++) + ".exe", kContent);
    fs::path asked = file.quarantined;
    FaultFileSystem faults;
    switch (c.setup) {
      case Setup::kNone: asked = config_.quarantine_dir / "unknown"; break;
      case Setup::kNeverQuarantined:
        asked = WriteTestFile("plain.txt", "x");
        AddRow(asked);
        break;
      case Setup::kCopyRemoved: fs::remove(file.quarantined); break;
      case Setup::kLinkAtCopy:
        WriteFile(temp_ / "planted", Disarmed(kContent));
        fs::remove(file.quarantined);
        fs::create_symlink(temp_ / "planted", file.quarantined);
        break;
      case Setup::kDirectoryAtCopy:
        fs::remove(file.quarantined);
        fs::create_directory(file.quarantined);
        break;
      case Setup::kCopyNotOpened: faults.FailCall(FileStep::kOpenForReading, 1, EACCES); break;
      case Setup::kQuarantineNotOpened: faults.FailCall(FileStep::kOpenDirectory, 1, EACCES); break;
      case Setup::kOtherCase:
        asked = file.quarantined.parent_path() /
                boost::algorithm::to_upper_copy(file.quarantined.filename().string());
        break;
      case Setup::kFileAtOriginal: WriteFile(file.original, "new content"); break;
      case Setup::kLinkAtOriginal: fs::create_symlink(temp_ / "nowhere", file.original); break;
      case Setup::kQuarantinedStatusFails: faults.FailCall(FileStep::kGetStatus, 1, EIO); break;
      case Setup::kOriginalStatusFails: faults.FailCall(FileStep::kStatusAt, 1, EIO); break;
      case Setup::kNoIndex: protection_->CloseStores(); break;
    }
    if (c.setup == Setup::kOtherCase) WriteFile(asked, Disarmed(kContent));
    LogCapture log(ViaSetLogger());

    EXPECT_EQ(protection_->UnquarantineFile(platform::PathToUtf8(asked)), c.code);
    EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelError, c.line}}));
    if (!protection_->HasIndex()) {
      ASSERT_EQ(protection_->OpenStores(), kOk);
    }
    EXPECT_EQ(Row(file.quarantined), file.row);
    const bool copy_replaced = c.setup == Setup::kCopyRemoved || c.setup == Setup::kLinkAtCopy ||
                               c.setup == Setup::kDirectoryAtCopy;
    if (!copy_replaced) {
      EXPECT_TRUE(StillQuarantined(file));
    }
    switch (c.setup) {
      case Setup::kFileAtOriginal: EXPECT_EQ(ReadFile(file.original), "new content"); break;
      case Setup::kLinkAtOriginal: EXPECT_TRUE(fs::is_symlink(file.original)); break;
      default: EXPECT_TRUE(NothingAt(file.original)); break;
    }
    EXPECT_TRUE(TemporaryNames(file.original.parent_path()).empty());
    if (c.setup == Setup::kOtherCase) fs::remove(asked);
    if (c.setup == Setup::kLinkAtCopy) fs::remove(temp_ / "planted");
    if (c.setup == Setup::kDirectoryAtCopy) fs::remove(file.quarantined);
  }
}

// A regular file where a directory of the original's path should be is no
// level to restore through, nor one to make anew.
TEST_F(RestoreTest, AFileOnTheWayToTheOriginalIsADirectoryError) {
  struct Case {
    std::string name;
    std::string level;  // below the folder's top, the one that is a file now
  };
  const Case cases[] = {{"the original's folder", "a/b"}, {"a level above it", "a"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path top = temp_ / ("way-" + std::to_string(n++));
    const QuarantinedFile file = Quarantine("file.exe", kContent, 0640,
                                            top.filename().string() + "/a/b");
    fs::remove_all(top / c.level);
    WriteFile(top / c.level, "a file");
    LogCapture log(ViaSetLogger());

    EXPECT_EQ(Restore(file.quarantined), kDirectoryError);
    EXPECT_EQ(log.Lines(),
              (Lines{{HvLogLevelError, "Failed to restore directory: Not a directory"}}));
    EXPECT_EQ(ReadFile(top / c.level), "a file");
    EXPECT_TRUE(StillQuarantined(file));
    EXPECT_FALSE(Row(file.original));
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator it(top), end; it != end; ++it) {
      names.push_back(fs::relative(it->path(), top).string());
    }
    EXPECT_EQ(names.size(), c.level == "a" ? 1u : 2u);  // nothing written or made
  }
}

// Where the filesystem makes no unnamed file, the restored file is written
// under a temporary name instead.
void RefuseUnnamedFiles(FaultFileSystem& faults) {
  faults.FailCall(FileStep::kOpenUnnamedForWriting, 1, EOPNOTSUPP);
}

// Durable before destructive: the restored copy is flushed, put in place,
// shown to be what stands there, and its directory flushed before the
// quarantined copy is marked as restored (renamed after its identifier, and
// flushed); the index changes next, and the copy goes last.
TEST_F(RestoreTest, TheStepsRunInTheirFixedOrder) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "temporary name");
    const QuarantinedFile file = Quarantine(unnamed ? "setup.exe" : "install.exe", "MZ a program");
    const fs::path parent = file.original.parent_path();
    FaultFileSystem faults;
    if (!unnamed) RefuseUnnamedFiles(faults);
    bool row_moved_at_mark = true;
    faults.RunBefore(FileStep::kRename, 1, [&](const fs::path&) {
      row_moved_at_mark = Row(file.quarantined) != file.row;
    });
    bool row_moved_at_removal = false;
    faults.RunBefore(FileStep::kRemoveFile, 1, [&](const fs::path&) {
      row_moved_at_removal = !Row(file.quarantined) && Row(file.original);
    });
    ASSERT_EQ(Restore(file.quarantined), kOk);
    EXPECT_FALSE(row_moved_at_mark);
    EXPECT_TRUE(row_moved_at_removal);
    EXPECT_FALSE(Row(file.quarantined));

    // The temporary copy and the mark are named after the quarantined
    // copy's identifier.
    const std::string name = file.quarantined.filename().string();
    const fs::path temporary = parent / (".quarantine-temp-" + name.substr(name.size() - 36));
    const fs::path mark = MarkOf(file);
    const fs::path written = unnamed ? parent : temporary;
    // The copy is opened in its directory, no link followed, and checked; the
    // original's name is looked up in its parent, where every change is made.
    std::vector<FileStepRecord> expected = {
        {FileStep::kOpenDirectory, file.quarantined.parent_path(), {}},
        {FileStep::kOpenForReading, file.quarantined, {}},
        {FileStep::kGetStatus, file.quarantined, {}},
        {FileStep::kOpenDirectory, parent, {}},
        {FileStep::kStatusAt, file.original, {}},
        {FileStep::kAvailableSpace, parent, {}},
        {FileStep::kOpenUnnamedForWriting, parent, {}},
    };
    if (!unnamed) expected.push_back({FileStep::kOpenForWriting, temporary, {}});
    const std::vector<FileStepRecord> rest = {
        {FileStep::kGetWritableStatus, written, {}},
        {FileStep::kRead, file.quarantined, {}},
        {FileStep::kWrite, written, {}},
        {FileStep::kGetStatus, file.quarantined, {}},
        {FileStep::kSetOwner, written, {}},
        {FileStep::kSetMode, written, {}},
        {FileStep::kSync, written, {}},
        {FileStep::kClose, written, {}},
        unnamed ? FileStepRecord{FileStep::kLinkAs, parent, file.original}
                : FileStepRecord{FileStep::kRenameNoReplace, temporary, file.original},
        {FileStep::kStatusAt, file.original, {}},
        {FileStep::kSyncDirectory, parent, {}},
        {FileStep::kRename, file.quarantined, mark},
        {FileStep::kSyncDirectory, file.quarantined.parent_path(), {}},
        {FileStep::kRemoveFile, mark, {}},
    };
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(faults.Steps(), expected);
  }
}

// Putting the file in place never replaces: a file created at the original
// path after its check, just before the link or the move, stays.
TEST_F(RestoreTest, AFileThatAppearsBeforeTheFinalMoveIsKept) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed file" : "temporary name");
    const QuarantinedFile file = Quarantine(unnamed ? "notes.txt" : "memo.txt", kContent);
    FaultFileSystem faults;
    if (!unnamed) RefuseUnnamedFiles(faults);
    faults.RunBefore(unnamed ? FileStep::kLinkAs : FileStep::kRenameNoReplace, 1,
                     [&](const fs::path&) { WriteFile(file.original, "written meanwhile"); });
    LogCapture log(ViaSetLogger());
    EXPECT_EQ(Restore(file.quarantined), kRestoreFailed);
    EXPECT_EQ(log.Lines(), Lines{});
    EXPECT_EQ(ReadFile(file.original), "written meanwhile");
    EXPECT_TRUE(StillQuarantined(file));
    EXPECT_FALSE(Row(file.original));
    EXPECT_TRUE(TemporaryNames(file.original.parent_path()).empty());
  }
}

// A private file is never exposed: what is written is its owner's alone
// until complete, then takes the quarantined copy's mode; written without a
// name, it has none to be opened by until it is complete and in place.
TEST_F(RestoreTest, TheRestoredFileIsPrivateUntilItHasItsMode) {
  for (const bool unnamed : {true, false}) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0640}}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed file, " : "temporary name, ") +
                   std::to_string(mode));
      const QuarantinedFile file =
          Quarantine("f" + std::to_string(mode) + (unnamed ? "u" : "t"), kContent, mode);
      const fs::path parent = file.original.parent_path();
      FaultFileSystem faults;
      if (!unnamed) RefuseUnnamedFiles(faults);
      bool mode_set = false;  // SetMode has run: later steps see the file's own mode
      faults.RunBefore(FileStep::kSync, 1, [&](const fs::path&) { mode_set = true; });
      int temporaries = 0;
      int checked = 0;
      const auto check = [&](const fs::path&) {
        for (const std::string& name : TemporaryNames(parent)) {
          ++temporaries;
          EXPECT_EQ(ModeOf(parent / name), mode_set ? mode : 0600) << name;
        }
        if (fs::exists(file.original)) {
          ++checked;
          EXPECT_EQ(ModeOf(file.original), mode);
        }
      };
      for (const FileStep kind :
           {FileStep::kWrite, FileStep::kSetOwner, FileStep::kSetMode, FileStep::kSync,
            FileStep::kClose, FileStep::kRenameNoReplace, FileStep::kLinkAs,
            FileStep::kSyncDirectory, FileStep::kRemoveFile}) {
        faults.RunBefore(kind, FaultFileSystem::kEveryCall, check);
      }
      ASSERT_EQ(Restore(file.quarantined), kOk);
      // Three writes and four more steps before the move, and the move;
      // after it, the two flushes and the mark's removal.
      EXPECT_EQ(temporaries, unnamed ? 0 : 8);
      EXPECT_EQ(checked, 3);
      EXPECT_EQ(ModeOf(file.original), mode);
    }
  }
}

}  // namespace
}  // namespace halvern::test
