// A quarantine directory that the host names through links of its own (a
// folder moved to another disk and linked back): the start resolves those
// links once, and quarantine, list, restore and the driver client then name
// the one resolved directory; a link made on the way after the start is
// not followed. All through halvern.h.
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "corvane_control.h"
#include "file_protection/host_fixture.h"
#include "halvern.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

class QuarantineLinkHostTest : public FileProtectionHostTest {
 protected:
  // From nothing to started, with `quarantine` as the quarantine directory.
  void StartWith(const fs::path& quarantine) {
    ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
    const std::string text = quarantine.string();
    ASSERT_EQ(HvEnableFileProtection(text.data(), text.size(), kService, sizeof kService - 1,
                                     kAltitude, sizeof kAltitude - 1, true),
              HV_OK);
    ASSERT_NO_FATAL_FAILURE(HostEvents::SetOnObject());
    ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
    ASSERT_EQ(HvStartFileProtection(), HV_OK);
  }

  // A download of the test signature, blocked for quarantine, then its
  // notice: the action the history recorded for it.
  int64_t QuarantineDownload(const std::string& name) {
    const std::string path = WriteDownload(name, kEicar);
    HostEvents::AnswerMalware(HvActionQuarantine);
    EXPECT_EQ(Report(path), 1);
    ReportDone(path);
    for (const HistoryRow& row : HistoryRows()) {
      if (row.file_name == path) return row.action;
    }
    return -1;
  }

  // The quarantine list's entries; empty unless it answered HV_OK.
  static nlohmann::json Listed() {
    const nlohmann::json list = TakeJson(HvListQuarantinedFiles());
    EXPECT_EQ(list.value("result", -1), HV_OK);
    return list.value("result", -1) == HV_OK ? list["data"] : nlohmann::json::array();
  }

  static int32_t Restore(const std::string& quarantined) {
    return HvUnquarantineFile(quarantined.data(), quarantined.size());
  }

  // What the driver client was given as the quarantine directory (the paths
  // of these tests are ASCII).
  static std::string DriverQuarantineDirectory() {
    char16_t* text = CorvaneStandin_ReceivedText(CORVANE_TEXT_QUARANTINE_DIR);
    std::string narrow;
    for (const char16_t* unit = text; unit != nullptr && *unit != 0; ++unit) {
      narrow.push_back(static_cast<char>(*unit));
    }
    CorvaneStandin_FreeText(text);
    return narrow;
  }

  LogCapture log_{[](HvOnLogEvent callback) { HvSetOnLogEvent(callback); }};
};

// The host moved its folder to another disk and linked it back; the
// quarantine directory below the link exists, or is missing with levels
// below it.
TEST_F(QuarantineLinkHostTest, AQuarantineDirectoryThroughTheHostsLinkQuarantinesListsAndRestores) {
  struct Case {
    const char* name;
    std::string below;  // the quarantine directory below the linked folder
    bool exists;
  };
  const Case cases[] = {
      {"an existing directory", "quarantine", true},
      {"missing levels, made at the first quarantine", "vault/a/quarantine", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path disk = temp_ / ("disk-" + std::to_string(n));
    const fs::path linked = temp_ / ("linked-" + std::to_string(n++));
    fs::create_directories(disk / "folder");
    fs::create_directory_symlink(disk, linked);
    if (c.exists) fs::create_directories(disk / "folder" / c.below);
    const fs::path resolved = fs::canonical(disk) / "folder" / c.below;
    ASSERT_NO_FATAL_FAILURE(StartWith(linked / "folder" / c.below));
    EXPECT_EQ(DriverQuarantineDirectory(), resolved.string());

    const std::string name = "moved-" + std::to_string(n) + ".exe";
    EXPECT_EQ(QuarantineDownload(name), HvActionQuarantine);
    EXPECT_FALSE(log_.ContainsPrefix(HvLogLevelError, "Failed to create quarantine directory: "));
    const std::string original = (downloads_ / name).string();
    EXPECT_FALSE(fs::exists(original));
    const nlohmann::json listed = Listed();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["original"], original);
    const std::string quarantined = listed[0]["quarantined"];
    EXPECT_EQ(fs::path(quarantined).parent_path(), resolved);
    EXPECT_TRUE(fs::is_regular_file(quarantined));

    // The same copy named through the host's link is not followed.
    const std::string through_link =
        (linked / "folder" / c.below / fs::path(quarantined).filename()).string();
    EXPECT_EQ(Restore(through_link), HV_QUARANTINED_MISSING);
    EXPECT_EQ(Restore(quarantined), HV_OK);
    EXPECT_EQ(ReadFile(original), kEicar);
    EXPECT_FALSE(fs::exists(quarantined));
    EXPECT_TRUE(Listed().empty());
    HvDestroy();  // the next case starts from nothing
    log_.Clear();
  }
}

// Resolution happens once, at the start: a level replaced by a link after
// it is refused like any link, until a new start resolves it.
TEST_F(QuarantineLinkHostTest, ALinkMadeOnTheWayAfterTheStartIsNotFollowedUntilTheNextStart) {
  const fs::path place = temp_ / "place";
  const fs::path elsewhere = temp_ / "elsewhere";
  fs::create_directories(place / "quarantine");
  ASSERT_NO_FATAL_FAILURE(StartWith(place / "quarantine"));
  fs::rename(place, elsewhere);
  fs::create_directory_symlink(elsewhere, place);

  EXPECT_EQ(QuarantineDownload("late.exe"), HvActionNone);
  EXPECT_TRUE(log_.ContainsPrefix(HvLogLevelError, "Failed to create quarantine directory: "));
  EXPECT_TRUE(fs::exists(downloads_ / "late.exe"));
  EXPECT_TRUE(fs::is_empty(elsewhere / "quarantine"));

  ASSERT_EQ(HvStopFileProtection(), HV_OK);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_EQ(QuarantineDownload("later.exe"), HvActionQuarantine);
  const nlohmann::json listed = Listed();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(fs::path(listed[0]["quarantined"].get<std::string>()).parent_path(),
            fs::canonical(elsewhere) / "quarantine");
}

}  // namespace
}  // namespace halvern::test
