// The driver's later notice on a blocked file: the pending action is carried
// out once, and the history gets the entry with the action done and the
// scan's time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_protection/file_protection_fixture.h"
#include "file_protection/pending_scan_entries.h"
#include "platform/path.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

class PendingActions : public RoadTest {
 protected:
  // Blocks the file through the road with the host's `answer`; the entry
  // that waits for the notice.
  ScanEntry Block(const fs::path& path, int32_t answer) {
    events_.AnswerMalware(answer);
    EXPECT_EQ(VerdictFor(FileAt(path)), FileVerdict::Block);
    const std::optional<ScanEntry> entry =
        PendingEntry(platform::PathToUtf8(path));
    EXPECT_TRUE(entry);
    return entry.value_or(ScanEntry{});
  }

  void SetUp() override {
    RoadTest::SetUp();
    events_.InstallOn(*protection_);
  }
};

TEST_F(PendingActions, ANoticeWithFlag1CarriesOutTheHostsAnswer) {
  struct Case {
    std::string name;
    int32_t answer;
    bool gone_before;  // the file vanished before the notice
    int32_t done;
  };
  const Case cases[] = {
      {"delete", 1, false, 1},
      {"delete of a file already gone", 1, true, 0},
      {"quarantine", 2, false, 2},
      {"quarantine of a file already gone", 2, true, 0},
      {"another answer", 7, false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteTestFile("blocked-" + std::to_string(n++) + ".exe", kEicar);
    const std::string utf8 = platform::PathToUtf8(path);
    ScanEntry expected = Block(path, c.answer);
    if (c.gone_before) fs::remove(path);
    const std::size_t copies_before = QuarantineNames().size();

    protection_->OnFileEventCompleted(utf8, 1);
    EXPECT_FALSE(PendingEntry(utf8));
    EXPECT_EQ(fs::exists(path), !c.gone_before && c.done == 0);
    EXPECT_EQ(QuarantineNames().size(), copies_before + (c.done == 2 ? 1 : 0));
    expected.action = c.done;
    std::vector<ScanEntry> history;
    for (const ScanEntry& entry : HistoryRows()) {
      if (entry.file_name == utf8) history.push_back(entry);
    }
    // The scan's time, not the action's: the entry as the event built it.
    EXPECT_EQ(history, std::vector<ScanEntry>{expected});
  }
}

TEST_F(PendingActions, OnlyTheFirstNoticeWithFlag1Acts) {
  const fs::path path = WriteTestFile("twice.exe", kEicar);
  const std::string utf8 = platform::PathToUtf8(path);
  Block(path, 1);
  for (const uint8_t flag : {0, 2, 255}) {
    SCOPED_TRACE(static_cast<int>(flag));
    protection_->OnFileEventCompleted(utf8, flag);
    EXPECT_TRUE(PendingEntry(utf8));
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_TRUE(HistoryRows().empty());
  protection_->OnFileEventCompleted(utf8, 1);
  EXPECT_FALSE(fs::exists(path));
  // A second notice finds nothing: a new file at the path stays.
  WriteFile(path, kEicar);
  protection_->OnFileEventCompleted(utf8, 1);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(HistoryRows().size(), 1u);
}

TEST_F(PendingActions, ANoticeWhileNotStartedLeavesTheEntryPending) {
  const fs::path path = WriteTestFile("later.exe", kEicar);
  const std::string utf8 = platform::PathToUtf8(path);
  Block(path, 1);
  protection_->CloseStores();
  protection_->OnFileEventCompleted(utf8, 1);
  EXPECT_TRUE(PendingEntry(utf8));
  EXPECT_TRUE(fs::exists(path));
  // Started again, the notice acts with the stores open then.
  ASSERT_EQ(protection_->OpenStores(), 0);
  protection_->OnFileEventCompleted(utf8, 1);
  EXPECT_FALSE(fs::exists(path));
  ASSERT_EQ(HistoryRows().size(), 1u);
  EXPECT_EQ(HistoryRows()[0].action, 1);
}

class PendingActionsWithoutHistory : public PendingActions {
 protected:
  bool KeepsHistory() const override { return false; }
};

TEST_F(PendingActionsWithoutHistory, TheActionIsCarriedOutAndNothingWritten) {
  const fs::path path = WriteTestFile("no-history.exe", kEicar);
  const std::string utf8 = platform::PathToUtf8(path);
  Block(path, 2);
  protection_->OnFileEventCompleted(utf8, 1);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(QuarantineNames().size(), 1u);
  EXPECT_FALSE(PendingEntry(utf8));
  EXPECT_FALSE(protection_->HasDatabase());
}

TEST(PendingScanEntries, KeepsOneEntryPerPathUntilTaken) {
  PendingScanEntries entries;
  const PendingAction first{ScanEntry{"/a", "web", 3, 1, "app", "bad", 10},
                            JudgedVersion{platform::FileIdentity{1, 2}, platform::FileStamp{5, 6, 7}}};
  const PendingAction second{ScanEntry{"/a", "mail", 3, 2, "app2", "worse", 20}, std::nullopt};
  entries.Put(first);
  entries.Put(PendingAction{ScanEntry{"/b", "web", 3, 1, "app", "bad", 11}, std::nullopt});
  entries.Put(second);  // replaces every field of the first
  EXPECT_EQ(entries.Size(), 2u);
  const std::optional<PendingAction> taken = entries.Take("/a");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->entry, second.entry);
  EXPECT_EQ(taken->judged, std::nullopt);
  EXPECT_FALSE(entries.Take("/a"));
  EXPECT_FALSE(entries.Take("/c"));
  entries.Destroy();
  EXPECT_EQ(entries.Size(), 0u);
  EXPECT_FALSE(entries.Find("/b"));
}

}  // namespace
}  // namespace halvern::test
