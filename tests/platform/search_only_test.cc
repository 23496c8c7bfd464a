// A folder its user may search but not read (mode 0311, as a user makes a
// drop box): the seam opens it as a path descriptor, and every step by name
// inside it works. Shown by an unprivileged child, since root reads any
// folder.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "platform/child_process.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;
using test::ChildChecks;
using test::TempDir;

constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

std::string Text(const error_code& error) { return error ? error.message() : "success"; }

bool BecomeTheUser(ChildChecks& checks) {
  const bool became = ::setgroups(0, nullptr) == 0 && ::setgid(kGroup) == 0 && ::setuid(kUser) == 0;
  if (!became) checks.Skip("cannot become an unprivileged user here");
  return became;
}

// The steps by name a quarantine and a restore take in a folder.
void StepsByNameWork(Directory& folder, ChildChecks& checks) {
  FileStatus status;
  error_code error = folder.Status("file", status);
  checks.Expect(!error && status.type == FileType::kRegular, "Status: " + Text(error));
  std::unique_ptr<ReadableFile> file;
  error = folder.OpenForReading("file", file);
  checks.Expect(!error, "OpenForReading: " + Text(error));
  std::unique_ptr<Directory> sub;
  error = folder.OpenDirectory("sub", sub);
  checks.Expect(!error, "OpenDirectory of a level inside: " + Text(error));
  std::unique_ptr<WritableFile> written;
  error = folder.OpenForWriting("written", written);
  checks.Expect(!error && !written->Write("y", 1) && !written->Close(), "OpenForWriting: " + Text(error));
  error = folder.RenameNoReplace("written", "moved");
  checks.Expect(!error, "RenameNoReplace: " + Text(error));
  bool removed = false;
  error = folder.RemoveFile("moved", removed);
  checks.Expect(!error && removed, "RemoveFile: " + Text(error));
}

// Opens the search-only folder one of two ways as the user and takes the
// steps in it.
void OpenAndStep(const fs::path& top, bool by_path, ChildChecks& checks) {
  if (!BecomeTheUser(checks)) return;
  const fs::path path = top / "search_only";
  const int readable = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  checks.Expect(readable < 0 && errno == EACCES, "the user can read the folder");
  if (readable >= 0) ::close(readable);
  std::unique_ptr<Directory> folder;
  error_code error;
  if (by_path) {
    error = DefaultFileSystem().OpenDirectory(path, folder);
  } else {
    std::unique_ptr<Directory> parent;
    error = DefaultFileSystem().OpenDirectory(top, parent);
    if (!error) error = parent->OpenDirectory("search_only", folder);
  }
  checks.Expect(!error && folder, "opening the folder: " + Text(error));
  if (folder) StepsByNameWork(*folder, checks);
}

TEST(SearchOnlyFolder, OpensAndTakesEveryStepByName) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder for another user";
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  const fs::path folder = tmp / "search_only";
  fs::create_directory(folder);
  test::WriteFile(folder / "file", "inside");
  ::chmod((folder / "file").c_str(), 0644);
  fs::create_directory(folder / "sub");
  ::chmod((folder / "sub").c_str(), 0755);
  ASSERT_EQ(::chown(folder.c_str(), kUser, kGroup), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0311), 0);

  for (const bool by_path : {true, false}) {
    SCOPED_TRACE(by_path ? "FileSystem::OpenDirectory" : "Directory::OpenDirectory");
    const test::ChildOutcome outcome =
        test::RunInChild([&](ChildChecks& checks) { OpenAndStep(tmp.path(), by_path, checks); });
    if (outcome.skipped) GTEST_SKIP() << outcome.message;
    EXPECT_TRUE(outcome.passed) << outcome.message;
    EXPECT_FALSE(fs::exists(folder / "moved"));
  }
}

}  // namespace
}  // namespace halvern::platform
