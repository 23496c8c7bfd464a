#include "platform/file_system.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "platform/file_system_posix.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;
using test::ModeOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

error_code ErrorOf(int error) { return error_code(error, boost::system::system_category()); }

// The seam's rename without replacing, and the fallback it takes where the
// filesystem lacks the flag: both must keep the same promise.
struct NoReplaceMover {
  const char* name;
  error_code (*move)(const fs::path& from, const fs::path& to);
};

const NoReplaceMover kNoReplaceMovers[] = {
    {"renameat2", [](const fs::path& from, const fs::path& to) {
       return DefaultFileSystem().RenameNoReplace(from, to);
     }},
    {"link and unlink", &posix::RenameByLink},
};

TEST(RenameNoReplace, RefusesAnExistingDestinationAndChangesNothing) {
  for (const NoReplaceMover& mover : kNoReplaceMovers) {
    for (const bool destination_is_directory : {false, true}) {
      SCOPED_TRACE(std::string(mover.name) + (destination_is_directory ? ", directory" : ", file"));
      TempDir tmp;
      const fs::path from = tmp / "from";
      const fs::path to = tmp / "to";
      WriteFile(from, "moved");
      if (destination_is_directory) {
        fs::create_directory(to);
        WriteFile(to / "inside", "kept");
      } else {
        WriteFile(to, "kept");
      }

      EXPECT_EQ(mover.move(from, to), ErrorOf(EEXIST));
      EXPECT_EQ(ReadFile(from), "moved");
      EXPECT_EQ(ReadFile(destination_is_directory ? to / "inside" : to), "kept");
    }
  }
}

TEST(RenameNoReplace, MovesWhenNothingIsThere) {
  for (const NoReplaceMover& mover : kNoReplaceMovers) {
    SCOPED_TRACE(mover.name);
    TempDir tmp;
    WriteFile(tmp / "from", "moved");
    ASSERT_FALSE(mover.move(tmp / "from", tmp / "to"));
    EXPECT_FALSE(fs::exists(tmp / "from"));
    EXPECT_EQ(ReadFile(tmp / "to"), "moved");
  }
}

TEST(Rename, ReplacesAnExistingFile) {
  TempDir tmp;
  WriteFile(tmp / "from", "new");
  WriteFile(tmp / "to", "old");
  ASSERT_FALSE(DefaultFileSystem().Rename(tmp / "from", tmp / "to"));
  EXPECT_FALSE(fs::exists(tmp / "from"));
  EXPECT_EQ(ReadFile(tmp / "to"), "new");
}

TEST(OpenForWriting, FileIsOwnerOnlyBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    bool existed;
    mode_t mode;
  };
  const Case cases[] = {{"new file", false, 0}, {"existed 0644", true, 0644},
                        {"existed 0777", true, 0777}, {"existed 0400", true, 0400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path path = tmp / "copy";
    if (c.existed) {
      WriteFile(path, "a longer former content");
      ::chmod(path.c_str(), c.mode);
    }
    std::unique_ptr<WritableFile> file;
    ASSERT_FALSE(DefaultFileSystem().OpenForWriting(path, file));
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(fs::file_size(path), 0u);  // truncated
    ASSERT_FALSE(file->Write("abc", 3));
    EXPECT_EQ(ModeOf(path), 0600u);
    ASSERT_FALSE(file->Close());
    EXPECT_EQ(ReadFile(path), "abc");
  }
}

TEST(OpenForWriting, RefusesAFinalLink) {
  TempDir tmp;
  WriteFile(tmp / "target", "kept");
  fs::create_symlink(tmp / "target", tmp / "link");
  std::unique_ptr<WritableFile> file;
  EXPECT_EQ(DefaultFileSystem().OpenForWriting(tmp / "link", file), ErrorOf(ELOOP));
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(ReadFile(tmp / "target"), "kept");
}

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(tmp_ / "file", "x");
    fs::create_directory(tmp_ / "dir");
    fs::create_symlink(tmp_ / "missing", tmp_ / "dangling");
    fs::create_directory_symlink(tmp_ / "dir", tmp_ / "dir_link");
    fs::create_symlink(tmp_ / "loop", tmp_ / "loop");
  }

  TempDir tmp_;
};

TEST_F(StatusTest, TellsTypesAndAbsenceWithAndWithoutFollowingLinks) {
  struct Case {
    const char* name;
    FileType followed;
    FileType not_followed;
  };
  const Case cases[] = {
      {"missing", FileType::kNone, FileType::kNone},
      {"file/child", FileType::kNone, FileType::kNone},  // a parent that is no directory
      {"file", FileType::kRegular, FileType::kRegular},
      {"dir", FileType::kDirectory, FileType::kDirectory},
      {"dangling", FileType::kNone, FileType::kOther},
      {"dir_link", FileType::kDirectory, FileType::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileType type = FileType::kOther;
    EXPECT_FALSE(DefaultFileSystem().Status(tmp_ / c.name, type));
    EXPECT_EQ(type, c.followed);
    type = FileType::kOther;
    EXPECT_FALSE(DefaultFileSystem().LinkStatus(tmp_ / c.name, type));
    EXPECT_EQ(type, c.not_followed);
  }
}

TEST_F(StatusTest, AStatusThatCannotBeReadIsAnError) {
  FileType type = FileType::kOther;
  EXPECT_EQ(DefaultFileSystem().Status(tmp_ / "loop", type), ErrorOf(ELOOP));
  EXPECT_EQ(type, FileType::kNone);
  EXPECT_FALSE(DefaultFileSystem().LinkStatus(tmp_ / "loop", type));
  EXPECT_EQ(type, FileType::kOther);

  if (::geteuid() == 0) return;  // root searches every directory
  WriteFile(tmp_ / "dir" / "inside", "x");
  ::chmod((tmp_ / "dir").c_str(), 0);
  EXPECT_EQ(DefaultFileSystem().Status(tmp_ / "dir" / "inside", type), ErrorOf(EACCES));
  EXPECT_EQ(DefaultFileSystem().LinkStatus(tmp_ / "dir" / "inside", type), ErrorOf(EACCES));
}

TEST(RemoveFile, AnswersWhetherSomethingWasRemoved) {
  TempDir tmp;
  WriteFile(tmp / "file", "x");
  WriteFile(tmp / "other", "x");
  fs::create_symlink(tmp / "file", tmp / "link");
  fs::create_directory(tmp / "dir");
  struct Case {
    const char* name;
    bool removed;
    error_code error;
    bool exists_after;
  };
  const Case cases[] = {
      {"link", true, {}, false},  // the link goes, not its target
      {"file", true, {}, false},
      {"file", false, {}, false},  // again: nothing there is no error
      {"missing/child", false, {}, false},
      {"other/child", false, {}, false},  // a parent that is no directory
      {"dir", false, ErrorOf(EISDIR), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool removed = !c.removed;
    EXPECT_EQ(DefaultFileSystem().RemoveFile(tmp / c.name, removed), c.error);
    EXPECT_EQ(removed, c.removed);
    EXPECT_EQ(fs::exists(fs::symlink_status(tmp / c.name)), c.exists_after);
  }
}

TEST(CreateDirectories, CreatesEveryMissingLevel) {
  TempDir tmp;
  const fs::path deep = tmp / "a" / "b" / "c";
  ASSERT_FALSE(DefaultFileSystem().CreateDirectories(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_FALSE(DefaultFileSystem().CreateDirectories(deep));  // exists: nothing to do

  WriteFile(tmp / "file", "x");
  EXPECT_TRUE(DefaultFileSystem().CreateDirectories(tmp / "file" / "d"));
  EXPECT_TRUE(DefaultFileSystem().CreateDirectories(tmp / "file"));
}

TEST(ReadableFile, ReadsFullBlocksUntilTheEndAndTellsPermissions) {
  TempDir tmp;
  const fs::path path = tmp / "source";
  std::string content(10000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteFile(path, content);
  ::chmod(path.c_str(), 0640);

  std::unique_ptr<ReadableFile> file;
  ASSERT_FALSE(DefaultFileSystem().OpenForReading(path, file));
  std::string read;
  std::vector<std::size_t> counts;
  char block[4096];
  for (std::size_t count = 1; count > 0;) {
    ASSERT_FALSE(file->Read(block, sizeof block, count));
    counts.push_back(count);
    read.append(block, count);
  }
  EXPECT_EQ(counts, (std::vector<std::size_t>{4096, 4096, 1808, 0}));
  EXPECT_EQ(read, content);

  FilePermissions permissions;
  ASSERT_FALSE(file->GetPermissions(permissions));
  EXPECT_EQ(permissions.owner, ::geteuid());
  EXPECT_EQ(permissions.mode, 0640u);
}

TEST(OpenForReading, AMissingFileIsAnError) {
  TempDir tmp;
  std::unique_ptr<ReadableFile> file;
  EXPECT_EQ(DefaultFileSystem().OpenForReading(tmp / "missing", file), ErrorOf(ENOENT));
  EXPECT_EQ(file, nullptr);
}

TEST(WritableFile, SetsModeAndOwnerAndFailsOnceClosed) {
  TempDir tmp;
  const fs::path path = tmp / "copy";
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(DefaultFileSystem().OpenForWriting(path, file));
  ASSERT_FALSE(file->Write("content", 7));
  EXPECT_FALSE(file->SetOwner(::geteuid(), ::getegid()));
  ASSERT_FALSE(file->SetMode(0640));
  ASSERT_FALSE(file->Sync());
  ASSERT_FALSE(file->Close());
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(ReadFile(path), "content");

  EXPECT_EQ(file->Write("more", 4), ErrorOf(EBADF));
  EXPECT_EQ(file->Close(), ErrorOf(EBADF));
  EXPECT_EQ(ReadFile(path), "content");
}

TEST(SyncDirectory, FlushesADirectoryOnly) {
  TempDir tmp;
  WriteFile(tmp / "file", "x");
  EXPECT_FALSE(DefaultFileSystem().SyncDirectory(tmp.path()));
  EXPECT_EQ(DefaultFileSystem().SyncDirectory(tmp / "missing"), ErrorOf(ENOENT));
  EXPECT_EQ(DefaultFileSystem().SyncDirectory(tmp / "file"), ErrorOf(ENOTDIR));
}

TEST(ActiveFileSystem, FaultLayersInstallAndPutBackTheirPredecessors) {
  EXPECT_EQ(&ActiveFileSystem(), &DefaultFileSystem());
  {
    test::FaultFileSystem outer;
    EXPECT_EQ(&ActiveFileSystem(), &outer);
    {
      test::FaultFileSystem inner(static_cast<FileSystem&>(outer));
      EXPECT_EQ(&ActiveFileSystem(), &inner);
      bool removed = true;
      EXPECT_FALSE(ActiveFileSystem().RemoveFile("/nonexistent/halvern", removed));
      EXPECT_EQ(outer.CallCount(FileStep::kRemoveFile), 1);  // passed through
    }
    EXPECT_EQ(&ActiveFileSystem(), &outer);
  }
  EXPECT_EQ(&ActiveFileSystem(), &DefaultFileSystem());
}

TEST(FaultFileSystem, FailsTheChosenCallAndRecordsEveryStepInOrder) {
  TempDir tmp;
  for (const char* name : {"a", "b", "c"}) WriteFile(tmp / name, "x");
  test::FaultFileSystem faults;
  faults.FailCall(FileStep::kRemoveFile, 2, EACCES);

  bool removed = false;
  EXPECT_FALSE(faults.RemoveFile(tmp / "a", removed));
  EXPECT_TRUE(removed);
  EXPECT_EQ(faults.RemoveFile(tmp / "b", removed), ErrorOf(EACCES));
  EXPECT_FALSE(removed);
  EXPECT_TRUE(fs::exists(tmp / "b"));  // a failed call does nothing
  EXPECT_FALSE(faults.RemoveFile(tmp / "c", removed));
  EXPECT_TRUE(removed);
  EXPECT_FALSE(faults.Rename(tmp / "b", tmp / "d"));

  const std::vector<test::FileStepRecord> expected = {
      {FileStep::kRemoveFile, tmp / "a", {}},
      {FileStep::kRemoveFile, tmp / "b", {}},
      {FileStep::kRemoveFile, tmp / "c", {}},
      {FileStep::kRename, tmp / "b", tmp / "d"},
  };
  EXPECT_EQ(faults.Steps(), expected);
}

TEST(FaultFileSystem, RunsAnActionJustBeforeTheChosenCall) {
  TempDir tmp;
  WriteFile(tmp / "from", "moved");
  test::FaultFileSystem faults;
  // Something appears at the destination between a check and the rename.
  faults.RunBefore(FileStep::kRenameNoReplace, 2, [&](const fs::path& from) {
    EXPECT_EQ(from, tmp / "again");
    WriteFile(tmp / "to", "appeared");
  });

  ASSERT_FALSE(faults.RenameNoReplace(tmp / "from", tmp / "again"));
  EXPECT_EQ(faults.RenameNoReplace(tmp / "again", tmp / "to"), ErrorOf(EEXIST));
  EXPECT_EQ(ReadFile(tmp / "to"), "appeared");
  EXPECT_EQ(ReadFile(tmp / "again"), "moved");
}

}  // namespace
}  // namespace halvern::platform
