// Deleting and quarantining a blocked file: results, log lines, the index
// row, the names in the quarantine directory, the order of the steps and the
// permissions of the quarantined copy.
#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <regex>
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
using Lines = std::vector<LogLine>;

constexpr char kContent[] = "MZ\x90 a program\n";
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

class DeleteAndQuarantine : public StoresTest {
 protected:
  // The one quarantined copy of the file at `original`, from its index row.
  fs::path QuarantinedCopy(const fs::path& original) {
    const std::vector<indexer::FileRecord> rows = *protection_->Index()->GetQuarantined();
    for (const indexer::FileRecord& row : rows) {
      if (row.quarantine_info->original_path == platform::PathToUtf8(original)) return row.path;
    }
    ADD_FAILURE() << "no quarantined row for " << original;
    return {};
  }
};

TEST_F(DeleteAndQuarantine, DeleteRemovesTheRowThenTheFile) {
  struct Case {
    std::string name;
    bool indexed;
    bool present;
    int refusal;  // an errno for the removal, or 0
    int32_t result;
    Lines lines;
  };
  const Case cases[] = {
      {"indexed file", true, true, 0, 1, {}},
      {"file already gone", true, false, 0, 0, {{HvLogLevelError, "File does not exist"}}},
      {"not indexed", false, true, 0, 0, {{HvLogLevelError, "Failed to delete a file in indexer"}}},
      {"removal refused", true, true, EBUSY, 0,
       {{HvLogLevelError, "Failed to delete file: " + ErrorText(EBUSY)}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = temp_ / ("deleted-" + std::to_string(n++));
    WriteFile(path, kContent);
    const JudgedVersion identity = IdentityOf(path);
    if (!c.present) fs::remove(path);
    if (c.indexed) AddRow(path);
    LogCapture log(ViaSetLogger());
    FaultFileSystem faults;
    if (c.refusal != 0) faults.FailCall(FileStep::kRemoveFile, 1, c.refusal);

    EXPECT_EQ(protection_->DeleteFile(path, identity), c.result);
    EXPECT_EQ(log.Lines(), c.lines);
    EXPECT_FALSE(Row(path));
    // A file that was not indexed, or whose removal was refused, stays.
    EXPECT_EQ(fs::exists(path), c.present && c.result == 0);
  }
}

TEST_F(DeleteAndQuarantine, QuarantineLeavesADisarmedCopyWithTheRowAndRemovesTheFile) {
  const fs::path path = WriteTestFile("setup.exe", kContent);
  AddRow(path);
  ASSERT_TRUE(protection_->Index()->Update(
      platform::PathToUtf8(path),
      indexer::FileRecordUpdate{std::nullopt, std::nullopt, "cafe", {{3, 77}}}));
  LogCapture log(ViaSetLogger());

  EXPECT_EQ(protection_->QuarantineFile(path, IdentityOf(path)), 2);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(Row(path));
  // The directory was made with every level; the copy is named after the
  // file and an identifier, and nothing else is left there.
  const std::vector<std::string> names = QuarantineNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("setup.exe-", 0), 0u) << names[0];
  EXPECT_TRUE(std::regex_match(names[0].substr(10), kUuid)) << names[0];
  const fs::path copy = config_.quarantine_dir / names[0];
  EXPECT_EQ(ReadFile(copy), Disarmed(kContent));
  // The row moved with every column but its path and the quarantine data.
  const indexer::FileRecord expected{platform::PathToUtf8(copy), kWhereFrom, "cafe",
                                     indexer::ScanResultInfo{3, 77},
                                     indexer::QuarantineInfo{platform::PathToUtf8(path)}};
  EXPECT_EQ(Row(copy), expected);
}

TEST_F(DeleteAndQuarantine, FilesOfTheSameNameGetTheirOwnCopies) {
  const fs::path first = WriteTestFile("invoice.pdf", "one", "mail");
  const fs::path second = WriteTestFile("invoice.pdf", "two", "downloads");
  AddRow(first);
  AddRow(second);
  EXPECT_EQ(protection_->QuarantineFile(first, IdentityOf(first)), 2);
  EXPECT_EQ(protection_->QuarantineFile(second, IdentityOf(second)), 2);
  EXPECT_EQ(QuarantineNames().size(), 2u);
  EXPECT_EQ(ReadFile(QuarantinedCopy(first)), Disarmed("one"));
  EXPECT_EQ(ReadFile(QuarantinedCopy(second)), Disarmed("two"));
}

TEST_F(DeleteAndQuarantine, ANotIndexedFileKeepsItsPlaceAndLeavesNoCopy) {
  const fs::path path = WriteTestFile("stray.exe", kContent);
  LogCapture log(ViaSetLogger());
  EXPECT_EQ(protection_->QuarantineFile(path, IdentityOf(path)), 0);
  EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelError, "Failed to quarantine a file in indexer"}}));
  EXPECT_EQ(ReadFile(path), kContent);
  EXPECT_TRUE(QuarantineNames().empty());
}

TEST_F(DeleteAndQuarantine, WithoutAnIndexNothingIsDone) {
  const fs::path path = WriteTestFile("a.exe", kContent);
  AddRow(path);
  protection_->CloseStores();
  EXPECT_EQ(protection_->DeleteFile(path, IdentityOf(path)), 0);
  EXPECT_EQ(protection_->QuarantineFile(path, IdentityOf(path)), 0);
  EXPECT_EQ(ReadFile(path), kContent);
  EXPECT_FALSE(fs::exists(config_.quarantine_dir));
}

// A copy that cannot fit is not begun: the copy writes every byte of the
// file's apparent size (a sparse file's too), and would take the last of
// the filesystem before failing. A file of exactly the room left fits.
TEST_F(DeleteAndQuarantine, AFileLargerThanTheRoomLeftIsRefusedBeforeItsFirstByte) {
  const std::string content(10000, 'x');
  struct Case {
    const char* name;
    std::uint64_t available;
    int32_t result;
    Lines lines;
  };
  const Case cases[] = {
      {"one byte short", content.size() - 1, 0,
       {{HvLogLevelError,
         "Not enough space in the quarantine directory: 10000 bytes needed, 9999 available"}}},
      {"nothing left", 0, 0,
       {{HvLogLevelError,
         "Not enough space in the quarantine directory: 10000 bytes needed, 0 available"}}},
      {"exactly the room left", content.size(), 2, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteTestFile("big-" + std::to_string(n++) + ".exe", content);
    AddRow(path);
    const JudgedVersion judged = IdentityOf(path);
    LogCapture log(ViaSetLogger());
    FaultFileSystem faults;
    faults.AnswerAvailableSpace(c.available);
    EXPECT_EQ(protection_->QuarantineFile(path, judged), c.result);
    EXPECT_EQ(log.Lines(), c.lines);
    EXPECT_EQ(faults.CallCount(FileStep::kAvailableSpace), 1);
    if (c.result == 0) {
      EXPECT_EQ(faults.CallCount(FileStep::kOpenForWriting), 0);  // nothing written
      EXPECT_TRUE(QuarantineNames().empty());
      EXPECT_EQ(ReadFile(path), content);
      EXPECT_EQ(Row(path), (indexer::FileRecord{platform::PathToUtf8(path), kWhereFrom}));
    } else {
      EXPECT_FALSE(fs::exists(path));
      EXPECT_EQ(ReadFile(QuarantinedCopy(path)), Disarmed(content));
    }
  }
}

// Durable before destructive: the copy is complete, flushed and renamed,
// and its directory flushed, before the row moves; the row moves before the
// file is removed.
TEST_F(DeleteAndQuarantine, QuarantineStepsRunInTheirFixedOrder) {
  const fs::path path = WriteTestFile("setup.exe", kContent);
  AddRow(path);
  fs::create_directories(config_.quarantine_dir);
  const JudgedVersion identity = IdentityOf(path);
  FaultFileSystem faults;
  bool row_moved_at_sync = true, row_moved_at_removal = false;
  faults.RunBefore(FileStep::kSyncDirectory, 1, [&](const fs::path&) {
    row_moved_at_sync = !Row(path);
  });
  faults.RunBefore(FileStep::kRemoveFile, 1, [&](const fs::path&) {
    row_moved_at_removal = !Row(path) && Row(QuarantinedCopy(path));
  });
  ASSERT_EQ(protection_->QuarantineFile(path, identity), 2);
  EXPECT_FALSE(row_moved_at_sync);
  EXPECT_TRUE(row_moved_at_removal);

  const std::vector<FileStepRecord> steps = faults.Steps();
  fs::path temporary;
  for (const FileStepRecord& step : steps) {
    if (step.kind == FileStep::kOpenForWriting) temporary = step.path;
  }
  EXPECT_EQ(temporary.parent_path(), config_.quarantine_dir);
  const std::string id = temporary.filename().string().substr(17);
  EXPECT_EQ(temporary.filename().string(), ".quarantine-temp-" + id);
  EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
  const fs::path copy = config_.quarantine_dir / ("setup.exe-" + id);
  // The file is found in its directory and checked, then read through the
  // descriptor that was checked; the room for the copy is looked at before
  // its first byte; the file at the name is held and checked again before
  // the name goes, and looked at once more after: it lost that name.
  const std::vector<FileStepRecord> expected = {
      {FileStep::kOpenDirectory, path.parent_path(), {}},
      {FileStep::kStatusAt, path, {}},
      {FileStep::kOpenForReading, path, {}},
      {FileStep::kGetStatus, path, {}},
      {FileStep::kOpenDirectory, config_.quarantine_dir, {}},
      {FileStep::kAvailableSpace, config_.quarantine_dir, {}},
      {FileStep::kOpenForWriting, temporary, {}},
      {FileStep::kRead, path, {}},
      {FileStep::kWrite, temporary, {}},
      {FileStep::kGetStatus, path, {}},
      {FileStep::kSetOwner, temporary, {}},
      {FileStep::kSetMode, temporary, {}},
      {FileStep::kSync, temporary, {}},
      {FileStep::kClose, temporary, {}},
      {FileStep::kRename, temporary, copy},
      {FileStep::kSyncDirectory, config_.quarantine_dir, {}},
      {FileStep::kOpenForStatus, path, {}},
      {FileStep::kPinnedStatus, path, {}},
      {FileStep::kRemoveFile, path, {}},
      {FileStep::kPinnedStatus, path, {}},
  };
  EXPECT_EQ(steps, expected);
}

// A private file is never exposed: the copy is its owner's alone until it
// is complete, and then carries the source's owner, group and mode.
TEST_F(DeleteAndQuarantine, TheCopyIsPrivateWhileWrittenAndThenTakesTheSourcesPermissions) {
  const mode_t modes[] = {0600, 0640, 0755};
  for (const mode_t mode : modes) {
    SCOPED_TRACE(std::to_string(mode));
    const fs::path path = WriteTestFile("f" + std::to_string(mode), std::string(10000, 'x'));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    struct stat source {};
    ASSERT_EQ(::stat(path.c_str(), &source), 0);
    AddRow(path);
    FaultFileSystem faults;
    bool mode_set = false;  // SetMode has run: every later step sees the source's mode
    faults.RunBefore(FileStep::kSync, 1, [&](const fs::path&) { mode_set = true; });
    int checked = 0;
    const auto check = [&](const fs::path&) {
      for (const std::string& name : QuarantineNames()) {
        ++checked;
        EXPECT_EQ(ModeOf(config_.quarantine_dir / name), mode_set ? mode : 0600) << name;
      }
    };
    for (const FileStep kind : {FileStep::kWrite, FileStep::kSetOwner, FileStep::kSetMode,
                                FileStep::kSync, FileStep::kClose, FileStep::kRename,
                                FileStep::kSyncDirectory, FileStep::kRemoveFile}) {
      faults.RunBefore(kind, FaultFileSystem::kEveryCall, check);
    }
    ASSERT_EQ(protection_->QuarantineFile(path, IdentityOf(path)), 2);
    EXPECT_GE(checked, 8);
    const fs::path copy = QuarantinedCopy(path);
    struct stat copied {};
    ASSERT_EQ(::stat(copy.c_str(), &copied), 0);
    EXPECT_EQ(copied.st_mode & 07777, mode);
    EXPECT_EQ(copied.st_uid, source.st_uid);
    EXPECT_EQ(copied.st_gid, source.st_gid);
    ASSERT_EQ(::unlink(copy.c_str()), 0);
  }
}

}  // namespace
}  // namespace halvern::test
