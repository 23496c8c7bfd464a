/*
 * Checks the file system layer against the real kernel: entries in a temporary directory are
 * handled through Directory, ReadableFile and WritableFile, and the outcome is mostly read back
 * with plain system calls or Boost. Expected errors are exact errno values. An error_code converts
 * to false on success, so ASSERT_FALSE around a call asserts that it worked. FaultFileSystem is
 * put in between where a test must record the steps, fail a chosen call or act just before one.
 * Some cases run only as root, because they give files to another user.
 */
#include "platform/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <grp.h>
#include <sched.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "platform/directories.h"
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

// Two error codes are equal only if their categories match as well, so the errno value is wrapped
// in the system category before it is compared.
error_code ErrorOf(int error) { return error_code(error, boost::system::system_category()); }

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. The path is printed, as the failing line is the same for every caller.
std::unique_ptr<Directory> OpenOrFail(const fs::path& path) {
  std::unique_ptr<Directory> directory;
  EXPECT_FALSE(DefaultFileSystem().OpenDirectory(path, directory)) << path;
  return directory;
}

// Device and inode, as lstat tells them.
std::pair<dev_t, ino_t> InodeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

// Takes just the two parts that lstat can confirm. An identity tells more than these: it must also
// differ where an inode number is used again.
std::pair<dev_t, ino_t> InodeOf(const FileIdentity& identity) {
  return {identity.device, identity.inode};
}

// A tree with every kind of entry the resolution must tell apart.
class TreeTest : public ::testing::Test {
 protected:
  // The links hold absolute paths. The entry named loop points to itself, so following it can only
  // end in ELOOP, and dangling names an entry that is not made here.
  void SetUp() override {
    WriteFile(tmp_ / "file", "x");
    fs::create_directory(tmp_ / "dir");
    WriteFile(tmp_ / "dir" / "inside", "y");
    fs::create_symlink(tmp_ / "missing", tmp_ / "dangling");
    fs::create_symlink(tmp_ / "file", tmp_ / "file_link");
    fs::create_directory_symlink(tmp_ / "dir", tmp_ / "dir_link");
    fs::create_symlink(tmp_ / "loop", tmp_ / "loop");
  }

  // GoogleTest builds a new fixture object for each test, so every test starts from a fresh tree
  // and may change it freely.
  TempDir tmp_;
};

TEST_F(TreeTest, IdentifyFollowsNoLinkInAnyComponent) {
  struct Case {
    const char* name;
    error_code error;
    FileType type;
  };
  // Following dir_link/inside would reach a real file, so ELOOP there shows that a link in the
  // middle is refused as well as one at the end. The last case is ENOTDIR, not ENOENT, because a
  // regular file stands where a directory is needed.
  const Case cases[] = {
      {"file", {}, FileType::kRegular},
      {"dir", {}, FileType::kDirectory},
      {"dir/inside", {}, FileType::kRegular},
      {"file_link", ErrorOf(ELOOP), FileType::kNone},
      {"dangling", ErrorOf(ELOOP), FileType::kNone},
      {"dir_link/inside", ErrorOf(ELOOP), FileType::kNone},
      {"missing", ErrorOf(ENOENT), FileType::kNone},
      {"file/child", ErrorOf(ENOTDIR), FileType::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileStatus status;
    EXPECT_EQ(DefaultFileSystem().Identify(tmp_ / c.name, status), c.error);
    EXPECT_EQ(status.type, c.type);
    if (!c.error) {
      EXPECT_EQ(InodeOf(status.identity), InodeOf(tmp_ / c.name));
    }
  }
}

TEST_F(TreeTest, OpenDirectoryRefusesLinksAndOtherKinds) {
  struct Case {
    const char* name;
    error_code error;
  };
  // In dir_link/.. the link is not the last component. Following it, or cancelling the two names
  // as text, would both end in an existing directory, and neither may happen.
  const Case cases[] = {
      {"dir", {}},
      {"dir_link", ErrorOf(ELOOP)},
      {"dir_link/..", ErrorOf(ELOOP)},
      {"file", ErrorOf(ENOTDIR)},
      {"missing", ErrorOf(ENOENT)},
      {"missing/deeper", ErrorOf(ENOENT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Directory> directory;
    EXPECT_EQ(DefaultFileSystem().OpenDirectory(tmp_ / c.name, directory), c.error);
    // The pointer is filled exactly when the call succeeds.
    EXPECT_EQ(directory != nullptr, !c.error);
  }
  // The same for a directory's own entries.
  const std::unique_ptr<Directory> top = OpenOrFail(tmp_.path());
  std::unique_ptr<Directory> sub;
  EXPECT_FALSE(top->OpenDirectory("dir", sub));
  EXPECT_EQ(top->OpenDirectory("dir_link", sub), ErrorOf(ELOOP));
  EXPECT_EQ(top->OpenDirectory("file", sub), ErrorOf(ENOTDIR));
  EXPECT_EQ(top->OpenDirectory("missing", sub), ErrorOf(ENOENT));
  // The first call above filled sub; a refused call must empty it again, so that no caller goes on
  // with the directory of an earlier call.
  EXPECT_EQ(sub, nullptr);
}

TEST_F(TreeTest, StatusOfAnEntryFollowsNoLinkAndTellsTheIdentity) {
  // The second name keeps the old inode in use after the name file is removed further down.
  ASSERT_EQ(::link((tmp_ / "file").c_str(), (tmp_ / "second_name").c_str()), 0);
  struct Case {
    const char* name;
    FileType type;
  };
  // A link counts as kOther whatever it points to. A missing entry is kNone without an error,
  // while Identify answers ENOENT for a missing path.
  const Case cases[] = {
      {"missing", FileType::kNone},   {"file", FileType::kRegular},
      {"dir", FileType::kDirectory},  {"dangling", FileType::kOther},
      {"dir_link", FileType::kOther}, {"file_link", FileType::kOther},
  };
  const std::unique_ptr<Directory> top = OpenOrFail(tmp_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileStatus status;
    // Starts from a type that missing must not have, so the case passes only if the call really
    // writes kNone.
    status.type = FileType::kOther;
    EXPECT_FALSE(top->Status(c.name, status));
    EXPECT_EQ(status.type, c.type);
  }
  FileStatus file;
  FileStatus second;
  ASSERT_FALSE(top->Status("file", file));
  ASSERT_FALSE(top->Status("second_name", second));
  EXPECT_EQ(file.identity, second.identity);  // one file, two names
  EXPECT_EQ(file.permissions.owner, ::geteuid());

  // A new file at the same name is another file, also where the removed
  // one's inode number is given to it.
  fs::remove(tmp_ / "file");
  // The old inode is still held by second_name, so this new file is bound to get another inode
  // number. The loop below covers the harder case.
  WriteFile(tmp_ / "file", "x");
  FileStatus renewed;
  ASSERT_FALSE(top->Status("file", renewed));
  EXPECT_NE(renewed.identity, second.identity);
  // Here the last name goes, so the filesystem may give the same inode number to the next file.
  // Device and inode alone could then repeat; twenty rounds give that reuse a chance to happen.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    FileStatus before;
    ASSERT_FALSE(top->Status("second_name", before));
    fs::remove(tmp_ / "second_name");
    WriteFile(tmp_ / "second_name", "x");
    FileStatus after;
    ASSERT_FALSE(top->Status("second_name", after));
    EXPECT_NE(after.identity, before.identity);
  }
}

// The stamp moves with every change in place, the identity does not; the
// link count follows the names.
TEST_F(TreeTest, StatusTellsTheStampAndTheLinkCountAsStatxDoes) {
  const std::unique_ptr<Directory> top = OpenOrFail(tmp_.path());
  FileStatus before;
  ASSERT_FALSE(top->Status("file", before));
  struct statx st {};
  ASSERT_EQ(::statx(AT_FDCWD, (tmp_ / "file").c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st), 0);
  // The stamp is the change time in seconds and nanoseconds and then the size, which is 1 because
  // SetUp wrote a single byte.
  EXPECT_EQ(before.stamp, (FileStamp{st.stx_ctime.tv_sec, st.stx_ctime.tv_nsec, 1}));
  EXPECT_EQ(before.link_count, 1u);

  // Rewritten to the same length: only the change time tells.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    FileStatus previous;
    ASSERT_FALSE(top->Status("file", previous));
    // Opening with O_TRUNC keeps the inode, so this is a change in place. Removing and making the
    // file again would change its identity and defeat the comparison below.
    const int fd = ::open((tmp_ / "file").c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "z", 1), 1);
    ::close(fd);
    FileStatus rewritten;
    ASSERT_FALSE(top->Status("file", rewritten));
    EXPECT_EQ(rewritten.identity, previous.identity);
    EXPECT_EQ(rewritten.stamp.size, 1u);
    // The clock's tick may be coarse; a timestamp never goes back.
    EXPECT_GE(std::make_pair(rewritten.stamp.change_seconds, rewritten.stamp.change_nanoseconds),
              std::make_pair(previous.stamp.change_seconds, previous.stamp.change_nanoseconds));
  }
  ASSERT_EQ(::link((tmp_ / "file").c_str(), (tmp_ / "second_name").c_str()), 0);
  FileStatus linked;
  ASSERT_FALSE(top->Status("file", linked));
  // Two names for one inode give a count of 2; the count belongs to the file and not to the name
  // it is asked through.
  EXPECT_EQ(linked.link_count, 2u);
}

TEST(Directory, TellsTheSpaceAvailableAsStatvfsDoes) {
  TempDir tmp;
  const std::unique_ptr<Directory> directory = OpenOrFail(tmp.path());
  std::uint64_t bytes = 0;
  ASSERT_FALSE(directory->AvailableSpace(bytes));
  struct statvfs st {};
  ASSERT_EQ(::statvfs(tmp.path().c_str(), &st), 0);
  // Other writers on the machine move it a little between the two reads.
  const double expected = static_cast<double>(st.f_bavail) * static_cast<double>(st.f_frsize);
  // The expected value is the blocks open to unprivileged users times the fragment size. The
  // tolerance is 64 MiB, or 67108864 bytes, in either direction.
  EXPECT_NEAR(static_cast<double>(bytes), expected, 64.0 * 1024 * 1024);
  EXPECT_GT(bytes, 0u);
}

TEST_F(TreeTest, StatusOfAPathFollowsLinks) {
  struct Case {
    const char* name;
    error_code error;
    FileType type;
  };
  // Unlike a Directory's Status, this one looks through links: dir_link is a directory, and
  // dangling is as absent as missing. Having nothing there is an answer, not an error; only the
  // endless link is an error.
  const Case cases[] = {
      {"missing", {}, FileType::kNone},
      {"file/child", {}, FileType::kNone},  // a parent that is no directory
      {"file", {}, FileType::kRegular},
      {"dir_link", {}, FileType::kDirectory},
      {"dangling", {}, FileType::kNone},
      {"loop", ErrorOf(ELOOP), FileType::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileType type = FileType::kOther;
    EXPECT_EQ(DefaultFileSystem().Status(tmp_ / c.name, type), c.error);
    EXPECT_EQ(type, c.type);
  }
}

TEST_F(TreeTest, RemoveFileRemovesTheEntryOnly) {
  struct Case {
    const char* name;
    bool removed;
    error_code error;
    bool exists_after;
  };
  // The order counts, as the cases share one tree. The link goes while its target still exists,
  // then file is removed, and its second turn finds nothing.
  const Case cases[] = {
      {"file_link", true, {}, false},  // the link goes, not its target
      {"file", true, {}, false},
      {"file", false, {}, false},  // again: nothing there is no error
      {"dir", false, ErrorOf(EISDIR), true},
  };
  const std::unique_ptr<Directory> top = OpenOrFail(tmp_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with the opposite of the expected answer, so a call that leaves the flag untouched
    // fails the case, also when it returns an error.
    bool removed = !c.removed;
    EXPECT_EQ(top->RemoveFile(c.name, removed), c.error);
    EXPECT_EQ(removed, c.removed);
    // symlink_status looks at the entry itself; following file_link would tell about its target
    // instead.
    EXPECT_EQ(fs::exists(fs::symlink_status(tmp_ / c.name)), c.exists_after);
  }
}

TEST_F(TreeTest, OpenForReadingFollowsNoLinkAndNeverWaits) {
  // Opening a FIFO for reading normally blocks until a writer comes. None ever does here, so a
  // blocking open would hang the test.
  ASSERT_EQ(::mkfifo((tmp_ / "fifo").c_str(), 0600), 0);
  const std::unique_ptr<Directory> top = OpenOrFail(tmp_.path());
  std::unique_ptr<ReadableFile> file;
  EXPECT_EQ(top->OpenForReading("missing", file), ErrorOf(ENOENT));
  EXPECT_EQ(top->OpenForReading("file_link", file), ErrorOf(ELOOP));
  EXPECT_EQ(top->OpenForReading("dangling", file), ErrorOf(ELOOP));
  EXPECT_EQ(file, nullptr);
  // A FIFO with no writer opens at once, and says what it is.
  ASSERT_FALSE(top->OpenForReading("fifo", file));
  FileStatus status;
  // The status comes from the opened file and not from its name, so a caller can turn away what is
  // not a regular file, with no chance of the name changing in between.
  ASSERT_FALSE(file->GetStatus(status));
  EXPECT_EQ(status.type, FileType::kOther);
}

TEST(LongPaths, ResolveComponentByComponentAndStillRefuseLinks) {
  TempDir tmp;
  const fs::path deep = test::MakeLongPath(tmp.path(), 6000);
  // The kernel refuses a single path this long with ENAMETOOLONG, so the calls below can succeed
  // only by walking the path in shorter parts.
  ASSERT_GT(deep.string().size(), static_cast<std::size_t>(PATH_MAX));
  std::unique_ptr<Directory> directory;
  ASSERT_FALSE(DefaultFileSystem().OpenDirectory(deep, directory));
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(directory->OpenForWriting("file", file));
  ASSERT_FALSE(file->Close());
  FileStatus status;
  ASSERT_FALSE(DefaultFileSystem().Identify(deep / "file", status));
  EXPECT_EQ(status.type, FileType::kRegular);
  EXPECT_EQ(DefaultFileSystem().Identify(deep / "missing", status), ErrorOf(ENOENT));

  // A link half-way: the path continues through it, and is refused there.
  fs::create_directory(tmp / "other");
  const fs::path middle = test::MakeLongPath(tmp / "other", 2500);
  // The link points to its own directory, so everything beyond it can really be made and reached.
  // The refusals below then come from the link itself and not from a missing entry. The path up to
  // here is kept short enough for a plain symlink call.
  ASSERT_EQ(::symlink(".", (middle / "link").c_str()), 0);
  const fs::path through = test::MakeLongPath(middle / "link", 6000);
  EXPECT_EQ(DefaultFileSystem().OpenDirectory(through, directory), ErrorOf(ELOOP));
  EXPECT_EQ(DefaultFileSystem().Identify(through, status), ErrorOf(ELOOP));
}

// The seam's rename without replacing, and the fallback it takes where the
// filesystem lacks the flag: both must keep the same promise.
struct NoReplaceMover {
  const char* name;
  // Both names are entries of the one directory. The lambdas below capture nothing, which lets
  // them convert to this plain function pointer.
  error_code (*move)(const fs::path& directory, const fs::path& from, const fs::path& to);
};

const NoReplaceMover kNoReplaceMovers[] = {
    {"renameat2",
     [](const fs::path& directory, const fs::path& from, const fs::path& to) {
       return OpenOrFail(directory)->RenameNoReplace(from, to);
     }},
    {"link and unlink",
     [](const fs::path& directory, const fs::path& from, const fs::path& to) {
       const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
       // The fallback is called directly, because RenameNoReplace may not need it on the
       // filesystem the test runs on. It works on a borrowed descriptor, which is closed here
       // afterwards.
       const error_code error = posix::RenameByLink(fd, from, to);
       ::close(fd);
       return error;
     }},
};

TEST(RenameNoReplace, RefusesAnExistingDestinationAndChangesNothing) {
  for (const NoReplaceMover& mover : kNoReplaceMovers) {
    // A plain rename would silently replace the file and would fail with EISDIR on the directory.
    // Both movers must answer EEXIST in both cases.
    for (const bool destination_is_directory : {false, true}) {
      SCOPED_TRACE(std::string(mover.name) + (destination_is_directory ? ", directory" : ", file"));
      TempDir tmp;
      WriteFile(tmp / "from", "moved");
      if (destination_is_directory) {
        fs::create_directory(tmp / "to");
        WriteFile(tmp / "to" / "inside", "kept");
      } else {
        WriteFile(tmp / "to", "kept");
      }

      EXPECT_EQ(mover.move(tmp.path(), "from", "to"), ErrorOf(EEXIST));
      EXPECT_EQ(ReadFile(tmp / "from"), "moved");
      EXPECT_EQ(ReadFile(destination_is_directory ? tmp / "to" / "inside" : tmp / "to"), "kept");
    }
  }
}

TEST(RenameNoReplace, MovesWhenNothingIsThere) {
  for (const NoReplaceMover& mover : kNoReplaceMovers) {
    SCOPED_TRACE(mover.name);
    TempDir tmp;
    WriteFile(tmp / "from", "moved");
    ASSERT_FALSE(mover.move(tmp.path(), "from", "to"));
    // For the fallback this checks its second half: after the link is made, the old name has to
    // go, or the file would keep two names.
    EXPECT_FALSE(fs::exists(tmp / "from"));
    EXPECT_EQ(ReadFile(tmp / "to"), "moved");
  }
}

TEST(Rename, ReplacesAnExistingFile) {
  TempDir tmp;
  WriteFile(tmp / "from", "new");
  WriteFile(tmp / "to", "old");
  // Rename is the replacing counterpart of RenameNoReplace: the same situation that gives EEXIST
  // there succeeds here.
  ASSERT_FALSE(OpenOrFail(tmp.path())->Rename("from", "to"));
  EXPECT_FALSE(fs::exists(tmp / "from"));
  EXPECT_EQ(ReadFile(tmp / "to"), "new");
}

TEST(OpenForWriting, FileIsOwnerOnlyBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    bool existed;
    mode_t mode;
  };
  // The mode 0400 matters because its owner may not open such a file for writing; the call must
  // succeed all the same.
  const Case cases[] = {{"new file", false, 0}, {"existed 0644", true, 0644},
                        {"existed 0777", true, 0777}, {"existed 0400", true, 0400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path path = tmp / "copy";
    if (c.existed) {
      // Longer than the three bytes written later, so any remainder of the old content would show
      // in the final comparison.
      WriteFile(path, "a longer former content");
      ::chmod(path.c_str(), c.mode);
    }
    std::unique_ptr<WritableFile> file;
    ASSERT_FALSE(OpenOrFail(tmp.path())->OpenForWriting("copy", file));
    // Checked before the first Write, so there is no moment at which others could read the content
    // through a wider mode.
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(fs::file_size(path), 0u);
    ASSERT_FALSE(file->Write("abc", 3));
    EXPECT_EQ(ModeOf(path), 0600u);
    ASSERT_FALSE(file->Close());
    EXPECT_EQ(ReadFile(path), "abc");
  }
}

TEST(OpenForWriting, NeverWritesThroughAnExistingEntry) {
  TempDir tmp;
  // A second name of someone's file, planted where a copy is to be made.
  WriteFile(tmp / "someones", "kept");
  ::chmod((tmp / "someones").c_str(), 0644);
  // Both names now lead to one inode, so truncating copy in place would empty someones as well.
  ASSERT_EQ(::link((tmp / "someones").c_str(), (tmp / "copy").c_str()), 0);
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(OpenOrFail(tmp.path())->OpenForWriting("copy", file));
  ASSERT_FALSE(file->Write("new", 3));
  ASSERT_FALSE(file->Close());
  // The new text under one name and the old text under the other show that the entry was replaced
  // by a new file, with the other file's content and mode untouched.
  EXPECT_EQ(ReadFile(tmp / "copy"), "new");
  EXPECT_EQ(ReadFile(tmp / "someones"), "kept");
  EXPECT_EQ(ModeOf(tmp / "someones"), 0644u);
}

TEST(OpenForWriting, RefusesAFinalLinkAndADirectory) {
  TempDir tmp;
  WriteFile(tmp / "target", "kept");
  fs::create_symlink(tmp / "target", tmp / "link");
  fs::create_directory(tmp / "dir");
  const std::unique_ptr<Directory> top = OpenOrFail(tmp.path());
  std::unique_ptr<WritableFile> file;
  // The link is refused and not replaced, unlike an existing regular file; the last check of this
  // test finds it still in place.
  EXPECT_EQ(top->OpenForWriting("link", file), ErrorOf(ELOOP));
  EXPECT_EQ(top->OpenForWriting("dir", file), ErrorOf(EISDIR));
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(ReadFile(tmp / "target"), "kept");
  EXPECT_TRUE(fs::is_symlink(tmp / "link"));
}

TEST(MakeDirectory, IsOwnerOnlyWhateverTheUmaskAndRefusesWhatExists) {
  TempDir tmp;
  const std::unique_ptr<Directory> top = OpenOrFail(tmp.path());
  // The umask belongs to the whole process, so the former one is kept and put back for the tests
  // that follow.
  const mode_t previous = ::umask(0);
  // The mask 0277 is the telling one: 0700 without its bits is 0500, which lacks the owner's write
  // permission, so the mode has to be set again after the make. The masks 0 and 022 leave 0700 as
  // it is.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    // to_string writes decimal, so the three names are made0, made18 and made191, different in
    // each round.
    const std::string name = "made" + std::to_string(mask);
    std::unique_ptr<Directory> made;
    ASSERT_FALSE(top->MakeDirectory(name, made));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ModeOf(tmp / name), 0700u);
    EXPECT_EQ(top->MakeDirectory(name, made), ErrorOf(EEXIST));
  }
  ::umask(previous);
}

// Waits until the coarse clock, which stamps births, has moved past the
// birth of what is at `path`: whatever is made from then on is born later.
void WaitUntilBornBefore(const fs::path& path) {
  struct statx st {};
  ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st), 0);
  // statx reports in stx_mask which fields it filled; without this bit the birth time would be
  // meaningless and the wait below with it.
  ASSERT_NE(st.stx_mask & STATX_BTIME, 0u) << "no birth time on this filesystem";
  for (;;) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Seconds decide first and nanoseconds break a tie. An equal time is not enough, since
    // something made within the same tick would carry the same birth time.
    if (now.tv_sec > st.stx_btime.tv_sec ||
        (now.tv_sec == st.stx_btime.tv_sec && now.tv_nsec > st.stx_btime.tv_nsec)) {
      return;
    }
    ::sched_yield();
  }
}

// Between the make and the open, whoever may write the parent can move a
// directory of the library's user onto the new, empty one; what is opened
// then is refused and left with its owner and mode.
TEST(MakeDirectory, RefusesADirectoryMovedOntoTheOneMadeAndLeavesItAsItWas) {
  enum class Moved { kNothing, kHoldingAFile, kEmptyAndOlder, kAnotherOwners };
  struct Case {
    const char* name;
    Moved moved;
  };
  // The directory holding a file is both non-empty and older than the make, the second one is
  // older only, and the last is made inside the action, so it is new and empty and just its owner
  // gives it away.
  const Case cases[] = {{"nothing moved", Moved::kNothing},
                        {"a directory holding a file", Moved::kHoldingAFile},
                        {"an empty directory born before the make", Moved::kEmptyAndOlder},
                        {"a new, empty directory of another owner", Moved::kAnotherOwners}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.moved == Moved::kAnotherOwners && ::geteuid() != 0) continue;  // needs chown
    TempDir tmp;
    const fs::path other = tmp / "other";
    if (c.moved == Moved::kHoldingAFile || c.moved == Moved::kEmptyAndOlder) {
      fs::create_directory(other);
      ::chmod(other.c_str(), 0755);
      if (c.moved == Moved::kHoldingAFile) WriteFile(other / "file", "kept");
      // A fatal failure inside a helper returns from the helper alone; this wrapper carries it on
      // and stops the test too.
      ASSERT_NO_FATAL_FAILURE(WaitUntilBornBefore(other));
    }
    test::FaultFileSystem faults;
    // The action runs between the make and the open. The foreign directory is made here and not
    // earlier, because otherwise its age would give it away before its owner is looked at.
    faults.RunBefore(FileStep::kOpenMadeDirectory, 1, [&](const fs::path& made) {
      if (c.moved == Moved::kAnotherOwners) {
        fs::create_directory(other);
        ASSERT_EQ(::chown(other.c_str(), 4321, 4321), 0);
        ::chmod(other.c_str(), 0755);
      }
      // A rename may put one directory over another as long as the one replaced is empty, as the
      // one just made is.
      if (c.moved != Moved::kNothing) fs::rename(other, made);
    });
    std::unique_ptr<Directory> top;
    ASSERT_FALSE(faults.OpenDirectory(tmp.path(), top));
    std::unique_ptr<Directory> made;
    const error_code error = top->MakeDirectory("made", made);
    if (c.moved == Moved::kNothing) {
      EXPECT_FALSE(error);
      EXPECT_NE(made, nullptr);
      EXPECT_EQ(ModeOf(tmp / "made"), 0700u);
      continue;
    }
    EXPECT_EQ(error, ErrorOf(ESTALE));
    EXPECT_EQ(made, nullptr);
    // Still 0755, so the mode was not changed to 0700 before the directory was recognised as a
    // foreign one.
    EXPECT_EQ(ModeOf(tmp / "made"), 0755u);
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "made").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.moved == Moved::kAnotherOwners ? 4321u : ::geteuid());
    if (c.moved == Moved::kHoldingAFile) {
      EXPECT_EQ(ReadFile(tmp / "made" / "file"), "kept");
    }
  }
}

// The restored file's way: written without a name, so that no one can
// swap another file in for it, and linked where nothing stands.
TEST(OpenUnnamedForWriting, TheFileHasNoNameUntilLinkedAndTheLinkNeverReplaces) {
  TempDir tmp;
  WriteFile(tmp / "taken", "kept");
  // With this mask a file asked for as 0600 would be created as 0400, so the mode check below
  // shows that the umask does not decide the result.
  const mode_t previous = ::umask(0277);
  test::FaultFileSystem faults;
  std::unique_ptr<Directory> top;
  ASSERT_FALSE(faults.OpenDirectory(tmp.path(), top));
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(top->OpenUnnamedForWriting(file));
  ::umask(previous);
  FileStatus written;
  ASSERT_FALSE(file->GetStatus(written));
  EXPECT_EQ(written.type, FileType::kRegular);
  EXPECT_EQ(written.permissions.mode, 0600u);
  // No links means that no directory entry leads to the file, which the listing below confirms
  // from the other side.
  EXPECT_EQ(written.link_count, 0u);
  ASSERT_FALSE(file->Write("content", 7));
  ASSERT_FALSE(file->Close());
  std::vector<std::string> names;
  ASSERT_FALSE(top->List(names));
  EXPECT_EQ(names, std::vector<std::string>{"taken"});

  // A refused link does not use the file up: the same object is linked under a free name right
  // after.
  EXPECT_EQ(file->LinkAs("taken"), ErrorOf(EEXIST));
  EXPECT_EQ(ReadFile(tmp / "taken"), "kept");
  ASSERT_FALSE(file->LinkAs("linked"));  // after Close
  EXPECT_EQ(ReadFile(tmp / "linked"), "content");
  EXPECT_EQ(ModeOf(tmp / "linked"), 0600u);
  FileStatus arrived;
  ASSERT_FALSE(top->Status("linked", arrived));
  // The entry is the very file that was written, not a copy of it made at link time.
  EXPECT_EQ(arrived.identity, written.identity);
  EXPECT_EQ(file->LinkAs("again"), ErrorOf(EINVAL));  // it has a name now
  EXPECT_FALSE(fs::exists(tmp / "again"));

  // Steps on the unnamed file are recorded under its directory's path, as it has none of its own.
  // Refused links are recorded too, the last one included.
  const std::vector<test::FileStepRecord> expected = {
      {FileStep::kOpenDirectory, tmp.path(), {}},
      {FileStep::kOpenUnnamedForWriting, tmp.path(), {}},
      {FileStep::kGetWritableStatus, tmp.path(), {}},
      {FileStep::kWrite, tmp.path(), {}},
      {FileStep::kClose, tmp.path(), {}},
      {FileStep::kListDirectory, tmp.path(), {}},
      {FileStep::kLinkAs, tmp.path(), tmp / "taken"},
      {FileStep::kLinkAs, tmp.path(), tmp / "linked"},
      {FileStep::kStatusAt, tmp / "linked", {}},
      {FileStep::kLinkAs, tmp.path(), tmp / "again"},
  };
  EXPECT_EQ(faults.Steps(), expected);
}

// Linking a descriptor takes a capability, or, on newer kernels, the
// credentials that opened it; where the kernel refuses (here: a file opened
// by another user, who gave it to this one), the file's entry under /proc
// links it.
TEST(OpenUnnamedForWriting, LinksWhereTheKernelRefusesToLinkTheDescriptor) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir tmp;
  const fs::path folder = tmp / "users";
  fs::create_directory(folder);
  ASSERT_EQ(::chown(folder.c_str(), 4321, 4321), 0);
  const std::unique_ptr<Directory> directory = OpenOrFail(folder);
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(directory->OpenUnnamedForWriting(file));
  ASSERT_FALSE(file->Write("theirs", 6));
  // The file now belongs to the other user while the descriptor was opened by root, which is the
  // mismatch the child needs.
  ASSERT_FALSE(file->SetOwner(4321, 4321));
  ASSERT_FALSE(file->Close());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Groups are given up first and the user last: once the process is no longer root, the other two
  // changes would be refused. Exit status 2 means the change of user failed, 3 that the link did.
  if (child == 0) {
    // Only system calls here: the test process may run other threads.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(4321, 4321, 4321) != 0 ||
        ::setresuid(4321, 4321, 4321) != 0) {
      ::_exit(2);
    }
    ::_exit(file->LinkAs("linked") ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(folder / "linked"), "theirs");
}

TEST(WritableFile, TellsTheIdentityOfANamedFileWhileOpen) {
  TempDir tmp;
  const std::unique_ptr<Directory> top = OpenOrFail(tmp.path());
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(top->OpenForWriting("named", file));
  FileStatus written;
  ASSERT_FALSE(file->GetStatus(written));
  FileStatus named;
  ASSERT_FALSE(top->Status("named", named));
  EXPECT_EQ(written.identity, named.identity);
  // LinkAs is for a file without a name; one opened by name already has one and answers EINVAL,
  // just as an unnamed file does after its first link.
  EXPECT_EQ(file->LinkAs("other"), ErrorOf(EINVAL));
  ASSERT_FALSE(file->Close());
  // The status is read through the open file, so it has to be asked for before Close.
  EXPECT_EQ(file->GetStatus(written), ErrorOf(EBADF));
  EXPECT_FALSE(fs::exists(tmp / "other"));
}

TEST(List, NamesEveryEntryButTheDots) {
  TempDir tmp;
  WriteFile(tmp / "a", "x");
  fs::create_directory(tmp / "b");
  // The link's target does not exist, yet its name must be listed: entries are named without being
  // followed.
  fs::create_symlink(tmp / "missing", tmp / "c");
  std::vector<std::string> names;
  ASSERT_FALSE(OpenOrFail(tmp.path())->List(names));
  // A directory lists its entries in no particular order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(OpenOrMakeDirectories, MakesEachMissingLevelOwnerOnlyGivenAwayAndFlushedIntoItsParent) {
  TempDir tmp;
  fs::create_directory(tmp / "a");
  test::FaultFileSystem faults;
  std::unique_ptr<Directory> directory;
  // Only root can give a directory to someone else. Any other user gives it to itself, which still
  // runs the step and lets its place in the order be checked.
  const DirectoryOwner owner{::geteuid() == 0 ? 4321u : ::geteuid(), ::getegid()};
  ASSERT_FALSE(OpenOrMakeDirectories(faults, tmp / "a" / "b" / "c", owner, directory));
  ASSERT_NE(directory, nullptr);
  for (const fs::path& level : {tmp / "a" / "b", tmp / "a" / "b" / "c"}) {
    SCOPED_TRACE(level.string());
    EXPECT_EQ(ModeOf(level), 0700u);
    struct stat st {};
    ASSERT_EQ(::stat(level.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner.owner);
  }
  // Each made level: made, given away, and its entry flushed, in that order.
  std::vector<test::FileStepRecord> making;
  // Opens and other steps are left out, so the comparison fixes just the order of making, giving
  // away and flushing.
  for (const test::FileStepRecord& step : faults.Steps()) {
    if (step.kind == FileStep::kMakeDirectory || step.kind == FileStep::kSetDirectoryOwner ||
        step.kind == FileStep::kSyncDirectory) {
      making.push_back(step);
    }
  }
  // A new entry is stored in its parent, so the parent is flushed: a after b is made, and b after
  // c is made. Each level is finished before the next one begins.
  const std::vector<test::FileStepRecord> expected = {
      {FileStep::kMakeDirectory, tmp / "a" / "b", {}},
      {FileStep::kSetDirectoryOwner, tmp / "a" / "b", {}},
      {FileStep::kSyncDirectory, tmp / "a", {}},
      {FileStep::kMakeDirectory, tmp / "a" / "b" / "c", {}},
      {FileStep::kSetDirectoryOwner, tmp / "a" / "b" / "c", {}},
      {FileStep::kSyncDirectory, tmp / "a" / "b", {}},
  };
  EXPECT_EQ(making, expected);

  // Everything there: opened, nothing made.
  test::FaultFileSystem again;
  // Without an owner nothing is given away, and on a path that is complete the call simply opens
  // it.
  ASSERT_FALSE(OpenOrMakeDirectories(again, tmp / "a" / "b" / "c", std::nullopt, directory));
  EXPECT_EQ(again.CallCount(FileStep::kMakeDirectory), 0);
}

TEST(OpenOrMakeDirectories, RefusesALinkOrAFileOnTheWayAndMakesNothingBeyond) {
  TempDir tmp;
  fs::create_directory(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", tmp / "link");
  WriteFile(tmp / "file", "x");
  std::unique_ptr<Directory> directory;
  EXPECT_EQ(OpenOrMakeDirectories(DefaultFileSystem(), tmp / "link" / "x" / "y", std::nullopt,
                                  directory),
            ErrorOf(ELOOP));
  EXPECT_EQ(OpenOrMakeDirectories(DefaultFileSystem(), tmp / "file" / "x", std::nullopt, directory),
            ErrorOf(ENOTDIR));
  EXPECT_EQ(directory, nullptr);
  // Had the link been followed, x would have been made in here before the error.
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

TEST(ReadableFile, ReadsFullBlocksUntilTheEndAndTellsItsStatus) {
  TempDir tmp;
  std::string content(10000, '\0');
  // The conversion to char keeps the low eight bits, so the content runs through every byte value,
  // zero included, and a read that stopped at a NUL would be noticed.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  WriteFile(tmp / "source", content);
  ::chmod((tmp / "source").c_str(), 0640);

  std::unique_ptr<ReadableFile> file;
  ASSERT_FALSE(OpenOrFail(tmp.path())->OpenForReading("source", file));
  std::string read;
  std::vector<std::size_t> counts;
  char block[4096];
  // The 1 only lets the loop start; each Read then sets the count, and 0 marks the end.
  for (std::size_t count = 1; count > 0;) {
    ASSERT_FALSE(file->Read(block, sizeof block, count));
    counts.push_back(count);
    read.append(block, count);
  }
  // Two full blocks make 8192 bytes, the remaining 1808 come as a short one, and the end is a
  // count of 0 and not an error.
  EXPECT_EQ(counts, (std::vector<std::size_t>{4096, 4096, 1808, 0}));
  EXPECT_EQ(read, content);

  FileStatus status;
  ASSERT_FALSE(file->GetStatus(status));
  EXPECT_EQ(status.type, FileType::kRegular);
  EXPECT_EQ(InodeOf(status.identity), InodeOf(tmp / "source"));
  EXPECT_EQ(status.permissions.owner, ::geteuid());
  EXPECT_EQ(status.permissions.mode, 0640u);
}

// The read and write system calls this thread made so far.
struct SystemCalls {
  // The -1 stays when the counts cannot be read, which sets that apart from a true count of 0.
  long reads = -1;
  long writes = -1;
};

// Reads the calling thread's own counts, so other threads do not disturb them. Reading this file
// makes read calls as well, which the limit in the test leaves room for.
SystemCalls CountedSystemCalls() {
  SystemCalls calls;
  std::ifstream io("/proc/thread-self/io");
  // The file holds pairs of a key and a number. The numbers of other keys are read as keys in
  // their turn and match nothing.
  for (std::string key; io >> key;) {
    if (key == "syscr:") io >> calls.reads;
    if (key == "syscw:") io >> calls.writes;
  }
  return calls;
}

TEST(Files, ReadAheadAndWriteBehindInLargeUnitsWhateverTheStepsAskFor) {
  TempDir tmp;
  // 4 MiB is 1024 blocks of 4096 bytes, or 32 units of 128 KiB, so one system call for each step
  // would go far beyond the limit of 40.
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  std::string content(kSize, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31);
  WriteFile(tmp / "source", content);
  const std::unique_ptr<Directory> directory = OpenOrFail(tmp.path());
  std::unique_ptr<ReadableFile> source;
  std::unique_ptr<WritableFile> copy;
  ASSERT_FALSE(directory->OpenForReading("source", source));
  ASSERT_FALSE(directory->OpenForWriting("copy", copy));

  const SystemCalls before = CountedSystemCalls();
  ASSERT_GE(before.reads, 0) << "no system call counts on this kernel";
  char block[4096];
  int steps = 0;
  // Ends at the first step that is not full. The size is an exact multiple of the block, so that
  // step is an empty one, and nothing is written for it.
  for (std::size_t count = sizeof block; count == sizeof block; ++steps) {
    ASSERT_FALSE(source->Read(block, sizeof block, count));
    if (count > 0) {
      ASSERT_FALSE(copy->Write(block, count));
    }
  }
  // Close belongs inside the counted span, because it writes out what the file still holds.
  ASSERT_FALSE(copy->Close());
  const SystemCalls after = CountedSystemCalls();

  EXPECT_EQ(steps, 1025);  // every 4096-byte step, and the empty one at the end
  EXPECT_EQ(ReadFile(tmp / "copy"), content);
  // 128 KiB a call: 32 of each, and the read that finds the end.
  EXPECT_LE(after.reads - before.reads, 40);
  EXPECT_LE(after.writes - before.writes, 40);
}

TEST(WritableFile, WritesWhatItHoldsBeforeEachStepThatMustSeeIt) {
  TempDir tmp;
  const fs::path path = tmp / "copy";
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(OpenOrFail(tmp.path())->OpenForWriting("copy", file));
  ASSERT_FALSE(file->Write("held", 4));
  // The mode stays the same here; the call matters because it must first write out the four held
  // bytes, which the next line sees through the path.
  ASSERT_FALSE(file->SetMode(0600));
  EXPECT_EQ(ReadFile(path), "held");
  ASSERT_FALSE(file->Write(" and more", 9));
  ASSERT_FALSE(file->Sync());
  EXPECT_EQ(ReadFile(path), "held and more");
  ASSERT_FALSE(file->Write(", last", 6));
  ASSERT_FALSE(file->Close());
  EXPECT_EQ(ReadFile(path), "held and more, last");

  // Dropped, unclosed: what it held goes with it.
  ASSERT_FALSE(OpenOrFail(tmp.path())->OpenForWriting("dropped", file));
  ASSERT_FALSE(file->Write("never written", 13));
  // Destroying the object does not complete the file, so a writer that wants its content kept has
  // to call Close and look at the answer.
  file.reset();
  EXPECT_EQ(ReadFile(tmp / "dropped"), "");
}

TEST(WritableFile, SetsModeAndOwnerAndFailsOnceClosed) {
  TempDir tmp;
  const fs::path path = tmp / "copy";
  std::unique_ptr<WritableFile> file;
  ASSERT_FALSE(OpenOrFail(tmp.path())->OpenForWriting("copy", file));
  ASSERT_FALSE(file->Write("content", 7));
  // Giving a file to the user and group it already has needs no privilege, so this step works for
  // everyone.
  EXPECT_FALSE(file->SetOwner(::geteuid(), ::getegid()));
  ASSERT_FALSE(file->SetMode(0640));
  ASSERT_FALSE(file->Sync());
  ASSERT_FALSE(file->Close());
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(ReadFile(path), "content");

  EXPECT_EQ(file->Write("more", 4), ErrorOf(EBADF));
  // A second Close is an error and not a silent success.
  EXPECT_EQ(file->Close(), ErrorOf(EBADF));
  EXPECT_EQ(ReadFile(path), "content");
}

TEST(Directory, SyncsAndRestrictsItselfToItsOwner) {
  TempDir tmp;
  fs::create_directory(tmp / "shared");
  ::chmod((tmp / "shared").c_str(), 0755);
  const std::unique_ptr<Directory> shared = OpenOrFail(tmp / "shared");
  EXPECT_FALSE(shared->Sync());
  ASSERT_FALSE(shared->RestrictToOwner());
  EXPECT_EQ(ModeOf(tmp / "shared"), 0700u);
  if (::geteuid() != 0) return;  // only root can give a directory away
  ASSERT_FALSE(shared->SetOwner(4321, 4321));
  // The directory now belongs to someone else, and root is refused as well: what counts is who
  // owns it, not whether the mode could be changed.
  EXPECT_EQ(shared->RestrictToOwner(), ErrorOf(EPERM));
}

TEST(ActiveFileSystem, FaultLayersInstallAndPutBackTheirPredecessors) {
  EXPECT_EQ(&ActiveFileSystem(), &DefaultFileSystem());
  {
    test::FaultFileSystem outer;
    EXPECT_EQ(&ActiveFileSystem(), &outer);
    {
      // The cast selects the constructor that takes a layer to stand on; passing outer under its
      // own type would ask for a copy of it.
      test::FaultFileSystem inner(static_cast<FileSystem&>(outer));
      EXPECT_EQ(&ActiveFileSystem(), &inner);
      FileStatus status;
      // The path does not exist, so an error is expected; what matters is that the call reaches
      // the outer layer, whose count goes up.
      EXPECT_TRUE(ActiveFileSystem().Identify("/nonexistent/halvern", status));
      EXPECT_EQ(outer.CallCount(FileStep::kIdentify), 1);  // passed through
    }
    // Leaving the block destroyed the inner layer, which put its predecessor back. Layers
    // therefore have to end in the reverse order of their making, as nested scopes do.
    EXPECT_EQ(&ActiveFileSystem(), &outer);
  }
  EXPECT_EQ(&ActiveFileSystem(), &DefaultFileSystem());
}

TEST(FaultFileSystem, FailsTheChosenCallAndRecordsEveryStepInOrder) {
  TempDir tmp;
  for (const char* name : {"a", "b", "c"}) WriteFile(tmp / name, "x");
  test::FaultFileSystem faults;
  // Calls are counted by kind, starting at 1: the open before them does not count, a is the first
  // removal, b the second, which fails, and c the third, which works again.
  faults.FailCall(FileStep::kRemoveFile, 2, EACCES);

  std::unique_ptr<Directory> directory;
  ASSERT_FALSE(faults.OpenDirectory(tmp.path(), directory));
  bool removed = false;
  EXPECT_FALSE(directory->RemoveFile("a", removed));
  EXPECT_TRUE(removed);
  EXPECT_EQ(directory->RemoveFile("b", removed), ErrorOf(EACCES));
  // The flag was true from the call before, so the failed call has to reset it.
  EXPECT_FALSE(removed);
  EXPECT_TRUE(fs::exists(tmp / "b"));  // a failed call does nothing
  EXPECT_FALSE(directory->RemoveFile("c", removed));
  EXPECT_TRUE(removed);
  EXPECT_FALSE(directory->Rename("b", "d"));

  // The failed removal of b stands in the record like the others, so a test can see that a step
  // was tried even when it did not succeed.
  const std::vector<test::FileStepRecord> expected = {
      {FileStep::kOpenDirectory, tmp.path(), {}},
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
    // The action gets the path the call is about, here the source of the rename.
    EXPECT_EQ(from, tmp / "again");
    WriteFile(tmp / "to", "appeared");
  });

  std::unique_ptr<Directory> directory;
  ASSERT_FALSE(faults.OpenDirectory(tmp.path(), directory));
  // The first rename of this kind passes without the action, which is set for the second.
  ASSERT_FALSE(directory->RenameNoReplace("from", "again"));
  // The action only changes the tree; the real call still runs after it and meets the file that
  // has just appeared.
  EXPECT_EQ(directory->RenameNoReplace("again", "to"), ErrorOf(EEXIST));
  EXPECT_EQ(ReadFile(tmp / "to"), "appeared");
  EXPECT_EQ(ReadFile(tmp / "again"), "moved");
}

}  // namespace
}  // namespace halvern::platform
