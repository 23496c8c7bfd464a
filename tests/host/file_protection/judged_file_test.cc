// A blocked file's later action, and a restore, touch only what they were
// meant for: the file that was judged, through directories that no link
// redirects, into a quarantine no one else can read, whatever the length
// of its name or path; and a start clears what a crash left behind. All
// through halvern.h, with the stand-in driver client reporting as a driver
// would.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_protection/judged_host_fixture.h"
#include "halvern.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

constexpr char kSomeoneElses[] = "another user's file of that name";

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(JudgedFileHostTest, AFileRewrittenAndAllowedSinceItsBlockIsKept) {
  for (const HvAction answer : {HvActionDelete, HvActionQuarantine}) {
    SCOPED_TRACE(answer);
    const std::string path = WriteDownload("rewritten-" + std::to_string(answer) + ".exe", kEicar);
    ASSERT_NO_FATAL_FAILURE(Block(path, answer));
    WriteFile(path, "clean now");  // in place: the same file, new content
    EXPECT_EQ(Report(path), 2);

    ReportDone(path);  // the first event's notice comes late
    EXPECT_EQ(ReadFile(path), "clean now");
    EXPECT_TRUE(QuarantineNames().empty());
    // The superseded block is written with nothing done, then the new verdict.
    EXPECT_EQ(ActionsOf(path), (std::vector<int64_t>{HvActionNone, HvActionNone}));
  }
}

TEST_F(JudgedFileHostTest, ANewFileAtTheBlockedPathIsKept) {
  for (const HvAction answer : {HvActionDelete, HvActionQuarantine}) {
    SCOPED_TRACE(answer);
    const std::string path = WriteDownload("replaced-" + std::to_string(answer) + ".exe", kEicar);
    ASSERT_NO_FATAL_FAILURE(Block(path, answer));
    fs::remove(path);
    WriteFile(path, "the user's new file");  // not yet reported
    log_.Clear();

    ReportDone(path);
    EXPECT_EQ(ReadFile(path), "the user's new file");
    EXPECT_TRUE(QuarantineNames().empty());
    EXPECT_EQ(ActionsOf(path), std::vector<int64_t>{HvActionNone});
    EXPECT_TRUE(log_.Contains(HvLogLevelError, kChanged));
  }
}

TEST_F(JudgedFileHostTest, ALinkSwappedInBeforeTheNoticeIsNeverFollowed) {
  struct Case {
    const char* name;
    HvAction answer;
    bool parent;  // the folder is swapped, else the file's own name
  };
  const Case cases[] = {
      {"delete, name", HvActionDelete, false},
      {"delete, folder", HvActionDelete, true},
      {"quarantine, name", HvActionQuarantine, false},
      {"quarantine, folder", HvActionQuarantine, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Another user's folder with a file of the blocked file's name.
    const fs::path other = temp_ / ("other-" + std::to_string(n));
    fs::create_directory(other);
    WriteFile(other / "victim.exe", kSomeoneElses);
    const fs::path folder = downloads_ / ("folder-" + std::to_string(n++));
    fs::create_directory(folder);
    const std::string path = (folder / "victim.exe").string();
    WriteFile(path, kEicar);
    ASSERT_NO_FATAL_FAILURE(Block(path, c.answer));
    if (c.parent) {
      fs::remove_all(folder);
      fs::create_directory_symlink(other, folder);
    } else {
      fs::remove(path);
      fs::create_symlink(other / "victim.exe", path);
    }
    log_.Clear();

    ReportDone(path);
    EXPECT_EQ(ReadFile(other / "victim.exe"), kSomeoneElses);
    EXPECT_TRUE(fs::is_symlink(c.parent ? folder : fs::path(path)));
    EXPECT_TRUE(QuarantineNames().empty());
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(ActionsOf(path), std::vector<int64_t>{HvActionNone});
    EXPECT_TRUE(log_.Contains(HvLogLevelError, kChanged));
  }
}

TEST_F(JudgedFileHostTest, ARestoreThroughAFolderSwappedForALinkIsRefused) {
  const fs::path folder = downloads_ / "folder";
  fs::create_directory(folder);
  const std::string path = (folder / "report.exe").string();
  WriteFile(path, kEicar);
  ASSERT_NO_FATAL_FAILURE(Block(path, HvActionQuarantine));
  ReportDone(path);
  const std::string quarantined = QuarantinedOf(path);
  ASSERT_FALSE(quarantined.empty());
  const fs::path other = temp_ / "other";
  fs::create_directory(other);
  struct Case {
    const char* name;
    fs::path target;
  };
  const Case cases[] = {{"a link to another folder", other},
                        {"a dangling link", temp_ / "nowhere"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directory_symlink(c.target, folder);
    log_.Clear();

    EXPECT_EQ(Restore(quarantined), HV_DIRECTORY_ERROR);
    EXPECT_TRUE(fs::is_empty(other));  // nothing written through the link
    EXPECT_FALSE(fs::exists(temp_ / "nowhere"));
    EXPECT_EQ(ReadFile(quarantined), Disarmed(kEicar));
    EXPECT_EQ(QuarantinedOf(path), quarantined);
    EXPECT_TRUE(log_.ContainsPrefix(HvLogLevelError, "Failed to restore directory: "));
  }
}

TEST_F(JudgedFileHostTest, AQuarantinedCopySwappedForALinkIsNoCopy) {
  const std::string path = WriteDownload("swapped.exe", kEicar);
  ASSERT_NO_FATAL_FAILURE(Block(path, HvActionQuarantine));
  ReportDone(path);
  const std::string quarantined = QuarantinedOf(path);
  ASSERT_FALSE(quarantined.empty());
  WriteFile(temp_ / "planted", Disarmed("planted content"));
  fs::remove(quarantined);
  fs::create_symlink(temp_ / "planted", quarantined);

  EXPECT_EQ(Restore(quarantined), HV_QUARANTINED_MISSING);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(JudgedFileHostTest, TheQuarantineDirectoryIsTheLibrarysOwnersAlone) {
  // Made by the first quarantine: owner-only.
  const std::string path = WriteDownload("private.exe", kEicar);
  ::chmod(path.c_str(), 0644);
  ASSERT_NO_FATAL_FAILURE(Block(path, HvActionQuarantine));
  ReportDone(path);
  ASSERT_EQ(QuarantineNames().size(), 1u);
  EXPECT_EQ(ModeOf(quarantine_), 0700u);

  // Found open to others at a start: restricted again.
  ASSERT_EQ(HvStopFileProtection(), HV_OK);
  ::chmod(quarantine_.c_str(), 0755);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_EQ(ModeOf(quarantine_), 0700u);
}

TEST_F(JudgedFileHostTest, EveryParentTheQuarantineMakesIsOwnerOnly) {
  ASSERT_EQ(HvStopFileProtection(), HV_OK);
  ASSERT_EQ(HvDisableFileProtection(), HV_OK);
  const fs::path deep = temp_ / "vault" / "a" / "quarantine";
  const std::string text = deep.string();
  ASSERT_EQ(HvEnableFileProtection(text.data(), text.size(), kService, sizeof kService - 1,
                                   kAltitude, sizeof kAltitude - 1, true),
            HV_OK);
  ASSERT_NO_FATAL_FAILURE(HostEvents::SetOnObject());
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  const std::string path = WriteDownload("deep.exe", kEicar);
  ASSERT_NO_FATAL_FAILURE(Block(path, HvActionQuarantine));
  ReportDone(path);
  EXPECT_EQ(ActionsOf(path), std::vector<int64_t>{HvActionQuarantine});
  for (const fs::path& level : {temp_ / "vault", temp_ / "vault" / "a", deep}) {
    SCOPED_TRACE(level.string());
    EXPECT_EQ(ModeOf(level), 0700u);
  }
}

TEST_F(JudgedFileHostTest, AnyNameAndAnyPathQuarantinesAndRestores) {
  // The longest path the system's calls take holds PATH_MAX - 1 bytes.
  const fs::path near_limit = MakeLongPath(downloads_, PATH_MAX - 1 - 1 - 6);
  struct Case {
    const char* name;
    fs::path path;
  };
  const Case cases[] = {
      {"a 230-byte name", downloads_ / (std::string(226, 'n') + ".exe")},
      // Cut inside a letter, were it cut at the byte.
      {"a name of two-byte letters past the cut", downloads_ / (std::string(101, 'a') + [] {
         std::string letters;
         for (int i = 0; i < 70; ++i) letters += "\xC3\xA9";
         return letters;
       }())},
      {"a path a few bytes short of the limit", near_limit / "x.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.path.string();
    WriteFile(path, kEicar);
    ASSERT_NO_FATAL_FAILURE(Block(path, HvActionQuarantine));
    ReportDone(path);
    EXPECT_EQ(ActionsOf(path), std::vector<int64_t>{HvActionQuarantine});
    const std::string quarantined = QuarantinedOf(path);
    ASSERT_FALSE(quarantined.empty());
    EXPECT_LE(fs::path(quarantined).filename().string().size(), 255u);
    EXPECT_FALSE(fs::exists(path));

    EXPECT_EQ(Restore(quarantined), HV_OK);
    EXPECT_EQ(ReadFile(path), kEicar);
    EXPECT_TRUE(Listed().empty());
    fs::remove(path);
  }
}

TEST_F(JudgedFileHostTest, AStartClearsWhatAnInterruptedQuarantineOrRestoreLeft) {
  // Three quarantined files, and then what a crash leaves beside them.
  std::vector<std::string> paths;
  for (const char* name : {"finished.exe", "half-restored.exe", "copy-removed.exe"}) {
    paths.push_back(WriteDownload(name, kEicar));
    ASSERT_NO_FATAL_FAILURE(Block(paths.back(), HvActionQuarantine));
    ReportDone(paths.back());
  }
  const std::string finished = QuarantinedOf(paths[0]);
  const std::string half_restored = QuarantinedOf(paths[1]);
  const std::string copy_removed = QuarantinedOf(paths[2]);
  ASSERT_EQ(HvStopFileProtection(), HV_OK);

  // A quarantine killed while it wrote its copy.
  WriteFile(quarantine_ / ".quarantine-temp-0c4a8f62-5d1e-4b7a-9f3e-2a6b1c8d7e90", "partial");
  // A restore killed after the file was back and its copy marked as
  // restored (renamed after its identifier): only the row was left to move.
  WriteFile(paths[0], kEicar);
  fs::rename(finished, quarantine_ / (".quarantine-temp-" + finished.substr(finished.size() - 36)));
  // A restore killed while it wrote the file back beside its original.
  const std::string id = fs::path(half_restored).filename().string().substr(
      fs::path(half_restored).filename().string().size() - 36);
  const fs::path restore_temporary = downloads_ / (".quarantine-temp-" + id);
  WriteFile(restore_temporary, kEicar);
  // What stays: a copy removed by hand, whose original is gone too, and a
  // file of the user's that only looks like a temporary copy.
  fs::remove(copy_removed);
  const fs::path lookalike = downloads_ / ".quarantine-temp-not-ours";
  WriteFile(lookalike, "the user's");
  log_.Clear();

  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  std::vector<std::string> names = QuarantineNames();
  EXPECT_EQ(names, std::vector<std::string>{fs::path(half_restored).filename().string()});
  EXPECT_FALSE(fs::exists(restore_temporary));
  EXPECT_EQ(ReadFile(lookalike), "the user's");
  EXPECT_EQ(ReadFile(paths[0]), kEicar);
  EXPECT_EQ(QuarantinedOf(paths[0]), "");  // moved back
  EXPECT_EQ(QuarantinedOf(paths[1]), half_restored);
  EXPECT_EQ(QuarantinedOf(paths[2]), copy_removed);
  bool row_back = false;
  for (const IndexRow& row : IndexRows()) {
    if (row.path == paths[0]) row_back = !row.original_path.has_value();
  }
  EXPECT_TRUE(row_back);
  EXPECT_TRUE(log_.Contains(HvLogLevelWarning,
                            "Recovered an interrupted quarantine or restore: 2 temporary copies "
                            "removed, 1 rows moved back"));
  // The one still quarantined restores.
  EXPECT_EQ(Restore(half_restored), HV_OK);
  EXPECT_EQ(ReadFile(paths[1]), kEicar);
}

}  // namespace
}  // namespace halvern::test
