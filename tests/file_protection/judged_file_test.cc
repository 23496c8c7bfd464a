// Only the judged file, as it was judged, is acted on: a newer verdict on
// the path supersedes a pending action, a file whose identity could not be
// read is left alone, a name swapped at the last moment before a change is
// caught by the check just before it, content rewritten in place is not
// what was judged, and a removal that took another entry says so.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "drovix_control.h"
#include "file_protection/file_protection_fixture.h"
#include "file_protection/pending_scan_entries.h"
#include "file_protection/quarantine_names.h"
#include "interface/host_log.h"
#include "interface/instance.h"
#include "platform/path.h"
#include "scanner/scanner_fixture.h"
#include "support/fault_file_system.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using platform::FileStep;
using Lines = std::vector<LogLine>;
using Kinds = std::vector<std::string>;

constexpr char kChanged[] = "File changed before its action";

class JudgedFile : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    events_.InstallOn(*protection_);
  }

  // Blocks the file through the road with the host's `answer`.
  void Block(const fs::path& path, int32_t answer) {
    events_.AnswerMalware(answer);
    ASSERT_EQ(VerdictFor(FileAt(path)), FileVerdict::Block);
    ASSERT_TRUE(PendingEntry(platform::PathToUtf8(path)));
  }

  std::vector<int32_t> ActionsOf(const fs::path& path) {
    std::vector<int32_t> actions;
    for (const ScanEntry& entry : HistoryRows()) {
      if (entry.file_name == platform::PathToUtf8(path)) actions.push_back(entry.action);
    }
    return actions;
  }

  // Blocks the file with the host's `answer`, makes `change` just before
  // the first call of `step` (before the notice when there is none), and
  // delivers the notice. The action must then leave the judged file alone:
  // one line says it changed, the history records `done`, and the
  // quarantine holds one copy more only when `done` is 2 (a quarantine that
  // had its copy keeps it, with the row).
  void ExpectChangedBeforeItsAction(const fs::path& path, int32_t answer,
                                    std::optional<FileStep> step,
                                    const std::function<void()>& change, int32_t done) {
    const std::size_t copies_before = QuarantineNames().size();
    ASSERT_NO_FATAL_FAILURE(Block(path, answer));
    LogCapture log(ViaSetLogger());
    {
      FaultFileSystem faults;
      if (step) {
        faults.RunBefore(*step, 1, [&](const fs::path&) { change(); });
      } else {
        change();
      }
      protection_->OnFileEventCompleted(platform::PathToUtf8(path), 1);
    }
    EXPECT_EQ(log.Lines(), (Lines{{HvLogLevelError, kChanged}}));
    EXPECT_EQ(ActionsOf(path), std::vector<int32_t>{done});
    EXPECT_EQ(QuarantineNames().size(), copies_before + (done == 2 ? 1 : 0));
  }
};

TEST_F(JudgedFile, AVerdictThatDoesNotBlockSupersedesThePendingAction) {
  enum class Later { kClean, kSkipped, kCancelled, kUnscanned };
  struct Case {
    const char* name;
    Later later;
  };
  const Case cases[] = {{"allowed clean", Later::kClean},
                        {"skipped by the host", Later::kSkipped},
                        {"scan cancelled", Later::kCancelled},
                        {"not scanned: the scanner refused", Later::kUnscanned}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteTestFile("blocked-" + std::to_string(n++) + ".exe", kEicar);
    ASSERT_NO_FATAL_FAILURE(Block(path, 2));
    const std::string utf8 = platform::PathToUtf8(path);
    switch (c.later) {
      case Later::kClean: WriteFile(path, "hello"); break;
      case Later::kSkipped: events_.AnswerDownload(DownloadAction::Skip); break;
      case Later::kCancelled: DrovixStandin_SetCompletionMode(utf8.c_str(), DROVIX_COMPLETE_HELD); break;
      case Later::kUnscanned: DrovixStandin_SetIdFault(DROVIX_ID_NULL); break;
    }
    RaisedFileEvent later = Raise(FileAt(path));
    if (c.later == Later::kCancelled) {
      // The second scan of the path is under way.
      ASSERT_TRUE(WaitUntil([&] {
        const Kinds kinds = events_.Kinds(utf8);
        return std::count(kinds.begin(), kinds.end(), "scan_start") == 2;
      }));
      MutexLock api(&ApiMutex);
      protection_->CancelFileScan(utf8);
    }
    EXPECT_EQ(VerdictOf(later), FileVerdict::Allow);
    events_.AnswerDownload(DownloadAction::Scan);
    DrovixStandin_SetIdFault(DROVIX_ID_NORMAL);

    EXPECT_FALSE(PendingEntry(utf8));
    // The first verdict's entry, written with nothing done; and for a clean
    // file, its own.
    std::vector<int32_t> expected{0};
    if (c.later == Later::kClean) expected.push_back(0);
    EXPECT_EQ(ActionsOf(path), expected);
    protection_->OnFileEventCompleted(utf8, 1);  // the first block's notice, late
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(ActionsOf(path), expected);
  }
}

TEST_F(JudgedFile, ALaterBlockReplacesThePendingActionWithItsOwnFile) {
  const fs::path path = WriteTestFile("twice.exe", kEicar);
  ASSERT_NO_FATAL_FAILURE(Block(path, 1));
  fs::remove(path);
  WriteFile(path, kEicar);  // another file, blocked again
  ASSERT_NO_FATAL_FAILURE(Block(path, 2));
  protection_->OnFileEventCompleted(platform::PathToUtf8(path), 1);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(ActionsOf(path), std::vector<int32_t>{2});
  EXPECT_EQ(QuarantineNames().size(), 1u);
}

TEST_F(JudgedFile, AFileWhoseIdentityWasNotReadIsLeftAlone) {
  for (const int32_t answer : {1, 2}) {
    SCOPED_TRACE(answer);
    const fs::path path = WriteTestFile("unknown-" + std::to_string(answer) + ".exe", kEicar);
    {
      FaultFileSystem faults;
      faults.FailCall(FileStep::kIdentify, 1, EIO);
      ASSERT_NO_FATAL_FAILURE(Block(path, answer));
    }
    LogCapture log(ViaSetLogger());
    protection_->OnFileEventCompleted(platform::PathToUtf8(path), 1);
    EXPECT_EQ(log.Lines(),
              (Lines{{HvLogLevelError, "File could not be identified when it was judged"}}));
    EXPECT_EQ(ReadFile(path), kEicar);
    EXPECT_TRUE(QuarantineNames().empty());
    EXPECT_EQ(ActionsOf(path), std::vector<int32_t>{0});
  }
}

TEST_F(JudgedFile, ARestoreSupersedesAPendingActionOnItsOriginalPath) {
  const fs::path path = WriteTestFile("restored.exe", kEicar);
  ASSERT_NO_FATAL_FAILURE(Block(path, 2));
  protection_->OnFileEventCompleted(platform::PathToUtf8(path), 1);
  const QuarantineList list = protection_->ListQuarantinedFiles();
  ASSERT_EQ(list.entries.size(), 1u);
  // The path blocked again meanwhile: a file that went there since.
  WriteFile(path, kEicar);
  ASSERT_NO_FATAL_FAILURE(Block(path, 1));
  fs::remove(path);

  ASSERT_EQ(protection_->UnquarantineFile(platform::PathToUtf8(list.entries[0].second)), 0);
  EXPECT_FALSE(PendingEntry(platform::PathToUtf8(path)));
  EXPECT_EQ(ActionsOf(path), (std::vector<int32_t>{2, 0}));
  protection_->OnFileEventCompleted(platform::PathToUtf8(path), 1);
  EXPECT_EQ(ReadFile(path), kEicar);  // the restored file stays
}

// The name is checked once more just before the change that relies on it:
// a file swapped in at the last moment is not removed.
TEST_F(JudgedFile, ANameSwappedJustBeforeItsRemovalIsKept) {
  struct Case {
    const char* name;
    int32_t answer;
    FileStep before;  // the swap happens just before this step's first call
    int32_t done;
  };
  const Case cases[] = {
      {"delete, before the removal", 1, FileStep::kOpenForStatus, 0},
      {"quarantine, before the open", 2, FileStep::kOpenForReading, 0},
      {"quarantine, before the removal", 2, FileStep::kOpenForStatus, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteTestFile("swapped-" + std::to_string(n++) + ".exe", kEicar);
    ASSERT_NO_FATAL_FAILURE(ExpectChangedBeforeItsAction(path, c.answer, c.before, [&] {
      fs::remove(path);
      WriteFile(path, "the user's new file");
    }, c.done));
    EXPECT_EQ(ReadFile(path), "the user's new file");
  }
}

// The check just before a removal holds what is at the name without
// following it: a link put there is held itself, found to be no judged
// file, and neither followed nor removed.
TEST_F(JudgedFile, ALinkPutInJustBeforeTheRemovalIsNeitherFollowedNorRemoved) {
  const fs::path elsewhere = temp_ / "elsewhere.exe";
  WriteFile(elsewhere, "another user's file");
  for (const int32_t answer : {1, 2}) {
    SCOPED_TRACE(answer);
    const fs::path path = WriteTestFile("linked-" + std::to_string(answer) + ".exe", kEicar);
    ASSERT_NO_FATAL_FAILURE(ExpectChangedBeforeItsAction(path, answer, FileStep::kOpenForStatus, [&] {
      fs::remove(path);
      fs::create_symlink(elsewhere, path);
    }, answer == 2 ? 2 : 0));
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(ReadFile(elsewhere), "another user's file");
  }
}

// Content rewritten in place keeps the file's identity but is not what was
// judged: every check compares the change stamp read at the event too, the
// quarantine's last one included, so a file written to while it was copied
// stays where it is.
TEST_F(JudgedFile, AFileRewrittenInPlaceSinceItsVerdictIsLeftAlone) {
  struct Case {
    const char* name;
    int32_t answer;
    std::optional<FileStep> during;  // rewritten just before this step's first call, else before the notice
    std::string content;
    int32_t done;
  };
  const std::string same_length(sizeof kEicar - 1, 'c');
  const Case cases[] = {
      {"delete, before the notice", 1, std::nullopt, same_length, 0},
      {"delete, another length, before the notice", 1, std::nullopt, "clean", 0},
      {"delete, before the removal", 1, FileStep::kOpenForStatus, same_length, 0},
      {"quarantine, before the notice", 2, std::nullopt, same_length, 0},
      {"quarantine, another length, before the notice", 2, std::nullopt, "clean", 0},
      {"quarantine, before the open", 2, FileStep::kOpenForReading, same_length, 0},
      {"quarantine, while copied", 2, FileStep::kWrite, same_length, 2},
      {"quarantine, before the removal", 2, FileStep::kOpenForStatus, "clean", 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteTestFile("rewritten-" + std::to_string(n++) + ".exe", kEicar);
    ASSERT_NO_FATAL_FAILURE(ExpectChangedBeforeItsAction(
        path, c.answer, c.during, [&] { RewriteInPlace(path, c.content); }, c.done));
    EXPECT_EQ(ReadFile(path), c.content);
  }
}

// Linux removes a name whatever it refers to by then: a name exchanged for
// a decoy of the same folder between the last check and the removal takes
// the decoy with it. The file checked is held, and its link count tells
// that the judged file kept its name; an exchange before the check is
// caught by the check.
TEST_F(JudgedFile, ANameExchangedForADecoyIsNeverTakenForTheJudgedFile) {
  struct Case {
    const char* name;
    int32_t answer;
    FileStep before;  // the names are exchanged just before this step's first call
    int32_t done;
    bool decoy_removed;
  };
  const Case cases[] = {
      {"delete, before the check", 1, FileStep::kOpenForStatus, 0, false},
      {"delete, between the check and the removal", 1, FileStep::kRemoveFile, 0, true},
      {"quarantine, before the check", 2, FileStep::kOpenForStatus, 2, false},
      {"quarantine, between the check and the removal", 2, FileStep::kRemoveFile, 2, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteTestFile("exchanged-" + std::to_string(n) + ".exe", kEicar);
    const fs::path decoy = path.parent_path() / ("decoy-" + std::to_string(n++));
    WriteFile(decoy, "the owner's decoy");
    ASSERT_NO_FATAL_FAILURE(ExpectChangedBeforeItsAction(path, c.answer, c.before, [&] {
      ASSERT_EQ(::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, decoy.c_str(), RENAME_EXCHANGE), 0);
    }, c.done));
    EXPECT_EQ(ReadFile(decoy), kEicar);  // the judged file, under the decoy's name
    EXPECT_EQ(fs::exists(path), !c.decoy_removed);
  }
}

TEST(QuarantinedName, FitsOneDirectoryEntryCutAtACharacterBoundary) {
  const std::string id = "0c4a8f62-5d1e-4b7a-9f3e-2a6b1c8d7e90";
  const std::string e_acute = "\xC3\xA9";
  const std::string euro = "\xE2\x82\xAC";
  std::string two_byte_letters;
  for (int i = 0; i < 70; ++i) two_byte_letters += e_acute;
  std::string three_byte_signs;
  for (int i = 0; i < 80; ++i) three_byte_signs += euro;
  struct Case {
    const char* name;
    std::string file_name;
    std::string kept;  // what of the file's name stays
  };
  const Case cases[] = {
      {"short", "setup.exe", "setup.exe"},
      {"exactly the room left", std::string(218, 'a'), std::string(218, 'a')},
      {"one byte over", std::string(219, 'a'), std::string(218, 'a')},
      {"the longest name there is", std::string(255, 'a'), std::string(218, 'a')},
      {"cut inside a two-byte letter", std::string(101, 'a') + two_byte_letters,
       std::string(101, 'a') + two_byte_letters.substr(0, 116)},
      {"cut inside a three-byte sign", std::string(10, 'a') + three_byte_signs,
       std::string(10, 'a') + three_byte_signs.substr(0, 207)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = QuarantinedName(c.file_name, id).string();
    EXPECT_LE(name.size(), kMaxNameBytes);
    EXPECT_EQ(name, c.kept + "-" + id);
    EXPECT_EQ(IdentifierOf(name), id);
  }
  EXPECT_EQ(IdentifierOf("setup.exe"), std::nullopt);
  EXPECT_EQ(IdentifierOf("x-0C4A8F62-5D1E-4B7A-9F3E-2A6B1C8D7E90"), std::nullopt);
  EXPECT_EQ(RestoreTemporaryName("setup.exe-" + id).string(), ".quarantine-temp-" + id);
}

}  // namespace
}  // namespace halvern::test
