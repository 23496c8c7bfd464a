// A write that fails below the seam, for real: a file size limit that the
// copy crosses (SIGXFSZ ignored, so the write answers EFBIG). Whatever the
// write-behind holds and whenever it writes it, the failure must reach the
// caller; a copy that reports success while truncated lets a quarantine
// remove the original.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_protection/disarm_copy.h"
#include "platform/child_process.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;
using test::ChildChecks;
using test::RunInChild;
using test::TempDir;

// Below every copy's size and no multiple of any write unit a buffer uses.
constexpr rlim_t kSizeLimit = 200 * 1024 + 512;

// Limits the files this process writes; false when it did not take.
bool LimitFileSize(ChildChecks& checks) {
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = kSizeLimit;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    checks.Skip("cannot lower the file size limit");
    return false;
  }
  return true;
}

std::unique_ptr<Directory> OpenIn(const fs::path& path, ChildChecks& checks) {
  std::unique_ptr<Directory> directory;
  checks.Expect(!DefaultFileSystem().OpenDirectory(path, directory), "cannot open " + path.string());
  return directory;
}

std::unique_ptr<WritableFile> OpenCopy(Directory& directory, const std::string& name,
                                       ChildChecks& checks) {
  std::unique_ptr<WritableFile> file;
  checks.Expect(!directory.OpenForWriting(name, file), "cannot open " + name + " for writing");
  return file;
}

// The whole content through DisarmCopy.
void CopyMustFail(const fs::path& folder, ChildChecks& checks) {
  const std::unique_ptr<Directory> directory = OpenIn(folder, checks);
  if (!directory) return;
  std::unique_ptr<ReadableFile> source;
  checks.Expect(!directory->OpenForReading("source", source), "cannot open the source");
  const std::unique_ptr<WritableFile> copy = OpenCopy(*directory, "disarmed", checks);
  if (!source || !copy || !LimitFileSize(checks)) return;
  checks.Expect(!DisarmCopy(*source, *copy), "DisarmCopy answered success beyond the size limit");
}

// The same content in one write, then the close: one of them must fail.
void WriteAndCloseMustFail(const fs::path& folder, const std::string& content,
                           ChildChecks& checks) {
  const std::unique_ptr<Directory> directory = OpenIn(folder, checks);
  if (!directory) return;
  const std::unique_ptr<WritableFile> copy = OpenCopy(*directory, "written", checks);
  if (!copy || !LimitFileSize(checks)) return;
  const bool written = !copy->Write(content.data(), content.size());
  const bool closed = !copy->Close();
  checks.Expect(!(written && closed), "Write and Close answered success beyond the size limit");
}

TEST(WriteBelowTheSeam, AWriteRefusedByTheFileSizeLimitFailsTheCopy) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  // A whole number of units leaves nothing held for the close to write: the
  // failure of a full unit's write is then the only one there is. Where only
  // the part after the units crosses the limit, the first step after the
  // writes meets the failure; a copy tolerates that step's refusal (the
  // owner's change), so the steps after it must meet it too.
  const Case cases[] = {
      {"whole units", 1024 * 1024},
      {"units and a part", 1024 * 1024 + 1000},
      {"a unit fits and the part after it crosses the limit", (128 + 100) * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string content(c.size, 'x');
    test::WriteFile(tmp / "source", content);

    const test::ChildOutcome copied = RunInChild([&](ChildChecks& checks) { CopyMustFail(tmp.path(), checks); });
    if (copied.skipped) GTEST_SKIP() << copied.message;
    EXPECT_TRUE(copied.passed) << copied.message;
    const test::ChildOutcome written =
        RunInChild([&](ChildChecks& checks) { WriteAndCloseMustFail(tmp.path(), content, checks); });
    EXPECT_TRUE(written.passed) << written.message;
    // The limit did bite: neither copy is whole.
    EXPECT_LT(fs::file_size(tmp / "disarmed"), c.size);
    EXPECT_LT(fs::file_size(tmp / "written"), c.size);
  }
}

}  // namespace
}  // namespace halvern::platform
