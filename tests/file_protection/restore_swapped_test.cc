// Restore against whoever may write the original's folder: a directory
// moved onto a level the restore just made is not given away, and a file
// put in place of the one written is no restore; both keep the quarantined
// copy and its row. Each swap lands between two steps, through the fault
// layer.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "file_protection/restore_fixture.h"
#include "interface/host_log.h"
#include "support/fault_file_system.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using platform::FileStep;
using Lines = std::vector<LogLine>;

const std::string kContent = std::string(5000, 's') + "the end";

using RestoreSwaps = RestoreTest;

TEST_F(RestoreSwaps, ADirectoryMovedOntoAMadeLevelIsNotGivenAway) {
  struct Case {
    std::string name;
    std::string folder;  // the original's, below the test's top; its first level goes
  };
  const Case cases[] = {{"the original's folder", "a"}, {"a level on the way", "a/b"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path top = temp_ / ("swap-" + std::to_string(n++));
    // Given away as root, so that a made level would go to another owner.
    const QuarantinedFile file = Quarantine("file.exe", kContent, 0640,
                                            top.filename().string() + "/" + c.folder,
                                            ::geteuid() == 0);
    fs::remove_all(top / "a");
    // The library's user's directory, holding a file, beside the level.
    const fs::path other = top / "other";
    fs::create_directory(other);
    ::chmod(other.c_str(), 0755);
    WriteFile(other / "kept", "the library's");
    FaultFileSystem faults;
    faults.RunBefore(FileStep::kOpenMadeDirectory, 1,
                     [&](const fs::path& made) { fs::rename(other, made); });
    LogCapture log(ViaSetLogger());

    EXPECT_EQ(Restore(file.quarantined), kDirectoryError);
    EXPECT_EQ(log.Lines(),
              (Lines{{HvLogLevelError, "Failed to restore directory: " + ErrorText(ESTALE)}}));
    struct stat st {};
    ASSERT_EQ(::stat((top / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    std::vector<std::string> inside;
    for (fs::directory_iterator it(top / "a"), end; it != end; ++it) {
      inside.push_back(it->path().filename().string());
    }
    EXPECT_EQ(inside, std::vector<std::string>{"kept"});
    EXPECT_TRUE(StillQuarantined(file));
    EXPECT_FALSE(Row(file.original));
  }
}

// A file of the folder's owner moved over the temporary name before the
// move, or over the original's name right after the link: the name holds
// another file than the one written.
TEST_F(RestoreSwaps, AFileSwappedInForTheRestoredOneKeepsTheCopy) {
  struct Case {
    std::string name;
    bool unnamed;
    FileStep before;  // the swap lands just before this step
    int nth;
  };
  const Case cases[] = {
      {"over the temporary name, before the move", false, FileStep::kRenameNoReplace, 1},
      // The original's name is looked at first when nothing has to be made.
      {"over the original's name, after the link", true, FileStep::kStatusAt, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QuarantinedFile file =
        Quarantine("file.exe", kContent, 0640, "swapped-" + std::to_string(n++));
    const fs::path parent = file.original.parent_path();
    FaultFileSystem faults;
    if (!c.unnamed) faults.FailCall(FileStep::kOpenUnnamedForWriting, 1, EOPNOTSUPP);
    // The step names the temporary name or the original's.
    faults.RunBefore(c.before, c.nth, [&](const fs::path& name) {
      WriteFile(parent / "mine", "the folder owner's");
      fs::rename(parent / "mine", name);
    });
    LogCapture log(ViaSetLogger());

    EXPECT_EQ(Restore(file.quarantined), kRestoreFailed);
    EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelError, "Failed to restore file"}}));
    EXPECT_TRUE(StillQuarantined(file));
    EXPECT_FALSE(Row(file.original));
    EXPECT_EQ(ReadFile(file.original), "the folder owner's");  // theirs, left as it is
    EXPECT_TRUE(TemporaryNames(parent).empty());
  }
}

}  // namespace
}  // namespace halvern::test
