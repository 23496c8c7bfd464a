// What a start of file protection clears, and what it must leave, in the
// quarantine it finds: a quarantined copy of any name survives, a copy
// removed by hand stays listed, and only a restore the library had
// finished (its copy marked as restored, its file in place) has its row
// moved back. All through halvern.h, with what a crash would leave planted
// between a stop and the next start.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "drovix_control.h"
#include "file_protection/host_fixture.h"
#include "halvern.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

constexpr char kRecovered[] = "Recovered an interrupted quarantine or restore: ";
constexpr char kSomeId[] = "0c4a8f62-5d1e-4b7a-9f3e-2a6b1c8d7e90";

std::string Disarmed(std::string content) {
  for (char& byte : content) byte = static_cast<char>(static_cast<unsigned char>(byte) ^ 0xA5);
  return content;
}

// The last 36 characters of a quarantined copy's name: its identifier.
std::string IdOf(const std::string& quarantined) {
  return quarantined.substr(quarantined.size() - 36);
}

class RecoveryHostTest : public FileProtectionHostTest {
 protected:
  void SetUp() override {
    FileProtectionHostTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  }

  // A download of that name and content, blocked and quarantined: its
  // quarantined copy, as the list names it.
  std::string Quarantined(const std::string& name, const std::string& content) {
    const std::string path = WriteDownload(name, content);
    HostEvents::AnswerMalware(HvActionQuarantine);
    EXPECT_EQ(Report(path), 1) << path;
    ReportDone(path);
    const std::string quarantined = Listed()[path];
    EXPECT_FALSE(quarantined.empty()) << path << " is not quarantined";
    return quarantined;
  }

  // The list: quarantined copy of each original.
  static std::map<std::string, std::string> Listed() {
    const nlohmann::json list = TakeJson(HvListQuarantinedFiles());
    std::map<std::string, std::string> listed;
    if (list.value("result", -1) != HV_OK) return listed;
    for (const nlohmann::json& entry : list["data"]) listed[entry["original"]] = entry["quarantined"];
    return listed;
  }

  static int32_t Restore(const std::string& quarantined) {
    return HvUnquarantineFile(quarantined.data(), quarantined.size());
  }

  // Stopped, and started again with what it logs captured.
  void Restart() {
    ASSERT_EQ(HvStopFileProtection(), HV_OK);
    log_.Clear();
    ASSERT_EQ(HvStartFileProtection(), HV_OK);
  }

  // Where a restore that put the file back marks its quarantined copy as
  // restored until the row has moved.
  fs::path MarkOf(const std::string& quarantined) const {
    return quarantine_ / (".quarantine-temp-" + IdOf(quarantined));
  }

  // What a restore killed after its file was back and its copy marked
  // leaves: the file at its path, the copy under its mark, the row listed.
  void RestoredButForTheRow(const std::string& original, const std::string& quarantined) {
    WriteFile(original, Disarmed(ReadFile(quarantined)));
    fs::rename(quarantined, MarkOf(quarantined));
  }

  // The file's row, as one row of the index at its original path, is back.
  bool RowMovedBack(const std::string& original) const {
    int rows = 0;
    for (const IndexRow& row : IndexRows()) {
      rows += row.path == original && !row.original_path ? 1 : 0;
    }
    return rows == 1;
  }

  LogCapture log_{[](HvOnLogEvent callback) { HvSetOnLogEvent(callback); }};
};

// The copy of a file whose name begins like a temporary (or is the
// temporary's prefix without its hyphen, so that the copy's name is exactly
// a temporary's) is still a listed copy, at every start.
TEST_F(RecoveryHostTest, AQuarantinedCopyOfAnyNameSurvivesEveryStart) {
  const std::string id = kSomeId;
  const std::vector<std::string> names = {
      ".quarantine-temp-",
      ".quarantine-temp-x",
      ".quarantine-temp-" + id,
      ".quarantine-temp-0C4A8F62-5D1E-4B7A-9F3E-2A6B1C8D7E90",
      ".quarantine-temp-" + id + ".exe",
      ".quarantine-temp",
      ".quarantine-temp--",
      "setup.exe",
  };
  std::map<std::string, std::string> copies;  // original: quarantined
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string copy = Quarantined(name, kEicar + ("\n" + name));
    copies[(downloads_ / name).string()] = copy;
  }
  // And one temporary that is debris, to show that the start still clears.
  WriteFile(quarantine_ / ".quarantine-temp-7d3b0e6a-1f2c-4e8d-a5b9-c60f1e2d3a4b", "partial");
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(Listed(), copies);
    for (const auto& [original, copy] : copies) {
      SCOPED_TRACE(original);
      EXPECT_EQ(ReadFile(copy), Disarmed(kEicar + ("\n" + fs::path(original).filename().string())));
    }
    EXPECT_EQ(QuarantineNames().size(), copies.size());
    if (start == 1) {
      EXPECT_EQ(log_.Lines(), (std::vector<LogLine>{{HvLogLevelWarning,
                                                     std::string(kRecovered) +
                                                         "1 temporary copies removed, 0 rows "
                                                         "moved back"}}));
    } else {
      EXPECT_EQ(log_.Lines(), std::vector<LogLine>{});
    }
  }
  for (const auto& [original, copy] : copies) {
    SCOPED_TRACE(original);
    EXPECT_EQ(Restore(copy), HV_OK);
    EXPECT_EQ(ReadFile(original), kEicar + ("\n" + fs::path(original).filename().string()));
    EXPECT_FALSE(fs::exists(copy));
  }
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(QuarantineNames(), std::vector<std::string>{});
}

// A regular file at the original path says nothing of a restore: a copy
// that went by other hands than a restore's leaves no mark.
TEST_F(RecoveryHostTest, ACopyRemovedByHandStaysListedAcrossStarts) {
  const std::string copy = Quarantined("removed.exe", kEicar);
  const std::string original = (downloads_ / "removed.exe").string();
  fs::remove(copy);
  WriteFile(original, "the user's new file");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(Listed(), (std::map<std::string, std::string>{{original, copy}}));
    EXPECT_FALSE(log_.ContainsPrefix(HvLogLevelWarning, kRecovered));
  }
  EXPECT_EQ(ReadFile(original), "the user's new file");
  EXPECT_EQ(Restore(copy), HV_QUARANTINED_MISSING);
}

// A marked copy is the file's only form wherever its file does not stand in
// place: a start then leaves the mark and the row.
TEST_F(RecoveryHostTest, OnlyAMarkedRestoreWhoseFileStandsInPlaceIsFinished) {
  enum class Setup { kFinished, kStaleRowAtOriginal, kCopyStillThere, kLinkAtOriginal,
                     kOriginalFolderGone, kNothingAtOriginal };
  struct Case {
    const char* name;
    Setup setup;
    bool finished;
  };
  const Case cases[] = {
      {"marked, file in place", Setup::kFinished, true},
      {"a row indexed at the original since", Setup::kStaleRowAtOriginal, true},
      {"a mark beside a copy that still stands", Setup::kCopyStillThere, false},
      {"a link to a regular file at the original", Setup::kLinkAtOriginal, false},
      {"the original's folder gone", Setup::kOriginalFolderGone, false},
      {"nothing at the original", Setup::kNothingAtOriginal, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "case-" + std::to_string(n++);
    const std::string name = folder + "/file.exe";
    fs::create_directories(downloads_ / folder);
    const std::string copy = Quarantined(name, kEicar + ("\n" + name));
    const std::string original = (downloads_ / name).string();
    std::optional<std::string> quarantined_hash;
    for (const IndexRow& row : IndexRows()) {
      if (row.original_path == original) quarantined_hash = row.sha256;
    }
    if (c.setup == Setup::kStaleRowAtOriginal) {
      WriteFile(original, "a clean file, since removed");
      ASSERT_EQ(Report(original), 2);
    }
    ASSERT_NO_FATAL_FAILURE(RestoredButForTheRow(original, copy));
    const fs::path mark = MarkOf(copy);
    const fs::path target = temp_ / (folder + "-target");
    switch (c.setup) {
      case Setup::kCopyStillThere: fs::copy_file(mark, copy); break;
      case Setup::kLinkAtOriginal:
        fs::rename(original, target);
        fs::create_symlink(target, original);
        break;
      case Setup::kOriginalFolderGone: fs::remove_all(downloads_ / folder); break;
      case Setup::kNothingAtOriginal: fs::remove(original); break;
      default: break;
    }

    ASSERT_NO_FATAL_FAILURE(Restart());
    EXPECT_EQ(Listed().count(original), c.finished ? 0u : 1u);
    EXPECT_EQ(fs::exists(mark), !c.finished);
    if (c.finished) {
      EXPECT_TRUE(RowMovedBack(original));
      for (const IndexRow& row : IndexRows()) {
        if (row.path == original) {
          EXPECT_EQ(row.sha256, quarantined_hash);
        }
      }
      EXPECT_TRUE(log_.Contains(HvLogLevelWarning,
                                std::string(kRecovered) +
                                    "0 temporary copies removed, 1 rows moved back"));
      continue;
    }
    EXPECT_EQ(Listed()[original], copy);
    EXPECT_EQ(ReadFile(mark), Disarmed(kEicar + ("\n" + name)));
    EXPECT_FALSE(log_.ContainsPrefix(HvLogLevelWarning, kRecovered));
    if (c.setup == Setup::kCopyStillThere) {
      EXPECT_EQ(ReadFile(copy), Disarmed(kEicar + ("\n" + name)));
    }
    if (c.setup == Setup::kLinkAtOriginal) {
      EXPECT_TRUE(fs::is_symlink(original));
      EXPECT_EQ(ReadFile(target), kEicar + ("\n" + name));
    }
    if (c.setup == Setup::kOriginalFolderGone) {
      EXPECT_FALSE(fs::exists(downloads_ / folder));
    }
  }
}

// Each kind counted apart: temporaries in the quarantine (a quarantine's
// copy cut short, a mark whose row had already moved back) and beside an
// original, and the rows of marked restores.
TEST_F(RecoveryHostTest, TheStartSaysExactlyWhatItRecovered) {
  const std::string first = Quarantined("first.exe", kEicar);
  const std::string second = Quarantined("second.exe", kEicar);
  const std::string moved = Quarantined("moved.exe", kEicar);
  const std::string half = Quarantined("half.exe", kEicar);
  ASSERT_EQ(Restore(moved), HV_OK);
  ASSERT_EQ(HvStopFileProtection(), HV_OK);

  WriteFile(quarantine_ / (std::string(".quarantine-temp-") + kSomeId), "partial");
  WriteFile(MarkOf(moved), Disarmed(kEicar));  // the row moved, the mark not yet removed
  WriteFile(downloads_ / (".quarantine-temp-" + IdOf(half)), "half written");
  ASSERT_NO_FATAL_FAILURE(RestoredButForTheRow((downloads_ / "first.exe").string(), first));
  ASSERT_NO_FATAL_FAILURE(RestoredButForTheRow((downloads_ / "second.exe").string(), second));
  log_.Clear();

  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_EQ(log_.Lines(),
            (std::vector<LogLine>{{HvLogLevelWarning,
                                   std::string(kRecovered) +
                                       "3 temporary copies removed, 2 rows moved back"}}));
  EXPECT_EQ(Listed(), (std::map<std::string, std::string>{
                          {(downloads_ / "half.exe").string(), half}}));
  EXPECT_EQ(QuarantineNames(), std::vector<std::string>{fs::path(half).filename().string()});
  EXPECT_FALSE(fs::exists(downloads_ / (".quarantine-temp-" + IdOf(half))));
}

// The recovery runs only once the engine opened, so a start that fails
// there, or a start while started (the engine is open already), touches
// nothing of a quarantine that a running file protection may be using.
TEST_F(RecoveryHostTest, OnlyAStartThatOpensTheEngineRecovers) {
  const std::string copy = Quarantined("kept.exe", kEicar);
  ASSERT_EQ(HvStopFileProtection(), HV_OK);
  const fs::path debris = quarantine_ / (std::string(".quarantine-temp-") + kSomeId);
  WriteFile(debris, "partial");

  DrovixStandin_SetInitAnswer(-1);
  EXPECT_EQ(HvStartFileProtection(), HV_ENGINE_NOT_OPENED);
  EXPECT_TRUE(fs::exists(debris));

  DrovixStandin_SetInitAnswer(7);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  EXPECT_FALSE(fs::exists(debris));

  WriteFile(debris, "a quarantine writing now");
  EXPECT_EQ(HvStartFileProtection(), HV_SCANNER_ALREADY_OPEN);
  EXPECT_EQ(ReadFile(debris), "a quarantine writing now");
  EXPECT_EQ(ReadFile(copy), Disarmed(kEicar));
}

}  // namespace
}  // namespace halvern::test
