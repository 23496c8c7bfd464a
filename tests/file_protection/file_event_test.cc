// The road of a file event against the stand-in engine: each event is raised
// on a driver thread of its own, and its index row, history row and pending
// entry are read back afterwards.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "drovix_control.h"
#include "file_protection/file_protection_fixture.h"
#include "file_protection/pending_scan_entries.h"
#include "interface/instance.h"
#include "platform/path.h"
#include "scanner/scanner.h"
#include "scanner/scanner_fixture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using Kinds = std::vector<std::string>;

// The tests compare these digests with the hash stored in an index row. They fit only files
// written with precisely the text hello or the content of kEicar, so a test that changes its
// content needs another constant.
constexpr char kHelloSha256[] = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
constexpr char kEicarSha256[] = "275a021bbfb6489e54d471899f7db9d1663fc695ec2fe2a2c4538aabf651fd0f";

// Whole seconds, the unit in which created_at is compared. Because all three values are cut down
// to seconds, a scan that starts and ends within one second still satisfies before <= created_at
// <= after.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One element of the engine's result text.
nlohmann::json Element(const std::string& path, int32_t status, const std::string& hash,
                       const std::string& details, int32_t error_id = 0) {
  // The fixed values 9, 12 and 4 are repeated in Parsed, so both must change together. The details
  // text is what later turns up as the message of a history or pending entry.
  return {{"path", path},
          {"status", status},
          {"details", {{"errorId", error_id}, {"userMessageId", 9}, {"userMessage", details}}},
          {"hash", hash},
          {"fileSize", 12},
          {"scanDuration", 4}};
}

// The record the scanner reads from Element.
ScanResult Parsed(const std::string& path, int32_t status, const std::string& hash,
                  const std::string& details) {
  return ScanResult{0, path, status, 9, details, hash, 12, 4};
}

// The elements become one JSON array, so an empty vector scripts the text [] and stands for a
// finished scan with no results.
void Script(const std::string& path, const std::vector<nlohmann::json>& elements) {
  DrovixStandin_SetScriptedResult(path.c_str(), nlohmann::json(elements).dump().c_str());
}

// Tests that loop over several files share one history, so they narrow the rows to the file at
// hand. The order of the rows is kept.
std::vector<ScanEntry> EntriesFor(const std::vector<ScanEntry>& entries, const std::string& path) {
  std::vector<ScanEntry> found;
  for (const ScanEntry& entry : entries) {
    if (entry.file_name == path) found.push_back(entry);
  }
  return found;
}

TEST_F(RoadTest, ASkippedFileHasItsRowRenewedAndIsNotScanned) {
  const fs::path path = WriteTestFile("skipped.txt", "hello");
  const File file = FileAt(path);
  // A row from an earlier scan: the event renews it without scan data.
  AddRow(path);
  // The hash and scan result planted here give the event something to clear. Without them the row
  // would already equal the expected one, and the test would pass even if the event never touched
  // it.
  ASSERT_TRUE(protection_->Index()->Update(
      file.path, indexer::FileRecordUpdate{std::nullopt, std::nullopt, "old", {{3, 5}}}));
  events_.InstallOn(*protection_);
  events_.AnswerDownload(DownloadAction::Skip);

  EXPECT_EQ(VerdictFor(file), FileVerdict::Allow);
  // The expected record has just a path and a source, so equality also proves that the old hash
  // and scan result are gone.
  EXPECT_EQ(Row(path), (indexer::FileRecord{file.path, kWhereFrom}));
  EXPECT_EQ(events_.Kinds(), Kinds{"downloaded"});
  EXPECT_FALSE(EngineScanned(file.path));
  EXPECT_TRUE(HistoryRows().empty());
  EXPECT_EQ(PendingScanEntries::Instance().Size(), 0u);
}

TEST_F(RoadTest, WithoutCallbacksACleanFileIsScannedAndRecorded) {
  const fs::path path = WriteTestFile("clean.txt", "hello");
  const File file = FileAt(path);
  // The clock is read on both sides of the event to bound the time stamp, which the test cannot
  // know beforehand.
  const int64_t before = Now();
  EXPECT_EQ(VerdictFor(file), FileVerdict::Allow);
  const int64_t after = Now();

  const std::optional<indexer::FileRecord> row = Row(path);
  ASSERT_TRUE(row && row->scan_result);
  EXPECT_EQ(row->sha256, kHelloSha256);
  EXPECT_EQ(row->scan_result->status, 0);
  EXPECT_GE(row->scan_result->created_at, before);
  EXPECT_LE(row->scan_result->created_at, after);
  EXPECT_FALSE(row->quarantine_info);
  // The history entry carries the same time stamp as the index.
  const ScanEntry expected{file.path, kWhereFrom, 0, 0, kApplication, "",
                           row->scan_result->created_at};
  EXPECT_EQ(HistoryRows(), std::vector<ScanEntry>{expected});
  EXPECT_EQ(PendingScanEntries::Instance().Size(), 0u);
}

TEST_F(RoadTest, NoMalwareRaisesScanEndWithTheWholeListOnTheEventsThread) {
  const std::string path = "/scripted/report.pdf";
  Script(path, {Element(path, 0, "aa", "first"), Element(path, 1, "bb", "second")});
  events_.InstallOn(*protection_);
  // Raised by hand instead of through VerdictFor, because the thread id in the returned event is
  // needed below. The empty application must reach the history as an empty string.
  RaisedFileEvent event = Raise(File{path, kWhereFrom}, "");

  EXPECT_EQ(VerdictOf(event), FileVerdict::Allow);
  const std::vector<RaisedEvent> raised = events_.Events();
  // This has to be fatal: raised[2] is read further down and exists only if three events were
  // recorded.
  ASSERT_EQ(events_.Kinds(), (Kinds{"downloaded", "scan_start", "scan_end"}));
  for (const RaisedEvent& e : raised) EXPECT_EQ(e.thread, event.thread) << e.kind;
  EXPECT_EQ(raised[2].results,
            (ScanResults{Parsed(path, 0, "aa", "first"), Parsed(path, 1, "bb", "second")}));
  // The last result is recorded; no application is recorded as empty.
  const std::optional<indexer::FileRecord> row = Row(path);
  ASSERT_TRUE(row && row->scan_result);
  EXPECT_EQ(row->sha256, "bb");
  EXPECT_EQ(row->scan_result->status, 1);
  // Status 1 and the message "second" come from the last element. The action stays 0, since no
  // malware event asked for one.
  const ScanEntry expected{path, kWhereFrom, 1, 0, "", "second", row->scan_result->created_at};
  EXPECT_EQ(HistoryRows(), std::vector<ScanEntry>{expected});
}

// The table separates two rules. A malicious result anywhere in the list raises the malware event,
// while the row and entry are filled from the last result. For statuses 3 then 0 with host answer
// 2, the file is blocked, yet hash "bb", status 0 and action 2 are recorded. If the last status is
// -1, or the list is empty, the file passes and nothing of the scan is recorded.
TEST_F(RoadTest, ResultListsDecideVerdictEventsAndRecords) {
  struct Case {
    std::string name;
    // A function instead of a ready list, because each path is made up in the loop and has to
    // appear inside the elements.
    std::vector<nlohmann::json> (*elements)(const std::string& path);
    // The answer 0 lets the file pass, while 1, 2 and 7 block it. The number is stored unchanged
    // as the action of the entry, even for 7.
    int32_t answer;  // the host's malware answer
    FileVerdict verdict;
    Kinds kinds;
    std::optional<std::string> recorded_hash;  // none: the row has no scan data
    int32_t recorded_status;
    // The rows leave the file name empty and the time stamp at 0, since both are known only once
    // the case has run. The loop fills them in before comparing.
    std::optional<ScanEntry> entry;  // what is kept pending (Block) or in the history (Allow)
  };
  const Case cases[] = {
      {"a cancelled last result after a malicious one",
       [](const std::string& p) {
         return std::vector<nlohmann::json>{Element(p, 3, "aa", "bad"), Element(p, -1, "", "")};
       },
       2, FileVerdict::Allow, {"downloaded", "scan_start"}, std::nullopt, 0, std::nullopt},
      {"an empty list",
       [](const std::string&) { return std::vector<nlohmann::json>{}; },
       2, FileVerdict::Allow, {"downloaded", "scan_start"}, std::nullopt, 0, std::nullopt},
      {"malicious then clean, the host quarantines",
       [](const std::string& p) {
         return std::vector<nlohmann::json>{Element(p, 3, "aa", "bad"), Element(p, 0, "bb", "fine")};
       },
       2, FileVerdict::Block, {"downloaded", "scan_start", "malware"}, "bb", 0,
       ScanEntry{"", kWhereFrom, 0, 2, kApplication, "fine", 0}},
      {"malicious, the host lets it pass",
       [](const std::string& p) { return std::vector<nlohmann::json>{Element(p, 3, "aa", "bad")}; },
       0, FileVerdict::Allow, {"downloaded", "scan_start", "malware"}, "aa", 3,
       ScanEntry{"", kWhereFrom, 3, 0, kApplication, "bad", 0}},
      {"malicious, the host answers 7",
       [](const std::string& p) { return std::vector<nlohmann::json>{Element(p, 3, "aa", "bad")}; },
       7, FileVerdict::Block, {"downloaded", "scan_start", "malware"}, "aa", 3,
       ScanEntry{"", kWhereFrom, 3, 7, kApplication, "bad", 0}},
      {"two malicious results raise one malware event",
       [](const std::string& p) {
         return std::vector<nlohmann::json>{Element(p, 3, "aa", "x"), Element(p, 3, "bb", "y")};
       },
       1, FileVerdict::Block, {"downloaded", "scan_start", "malware"}, "bb", 3,
       ScanEntry{"", kWhereFrom, 3, 1, kApplication, "y", 0}},
      {"no malware",
       [](const std::string& p) {
         return std::vector<nlohmann::json>{Element(p, 0, "aa", "ok"), Element(p, 5, "", "unread")};
       },
       2, FileVerdict::Allow, {"downloaded", "scan_start", "scan_end"}, "", 5,
       ScanEntry{"", kWhereFrom, 5, 0, kApplication, "unread", 0}},
  };
  events_.InstallOn(*protection_);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one recorder, index and history, so a path of its own keeps each case from
    // seeing the records of an earlier one.
    const std::string path = "/scripted/" + std::to_string(n++) + ".exe";
    const std::vector<nlohmann::json> elements = c.elements(path);
    Script(path, elements);
    // The answer must be set before the event is raised, because the callback reads it on the
    // driver thread.
    events_.AnswerMalware(c.answer);

    EXPECT_EQ(VerdictFor(File{path, kWhereFrom}), c.verdict);
    EXPECT_EQ(events_.Kinds(path), c.kinds);
    for (const RaisedEvent& e : events_.Events()) {
      if (e.file.path == path && e.kind == "malware") {
        // The host is handed the complete list, not just the malicious part: for malicious then
        // clean it sees two results.
        EXPECT_EQ(e.results.size(), elements.size());
      }
    }
    const std::optional<indexer::FileRecord> row = Row(path);
    ASSERT_TRUE(row);
    std::optional<ScanEntry> expected = c.entry;
    // A case that names a recorded hash must also give an entry, because expected is dereferenced
    // in this branch.
    if (c.recorded_hash) {
      ASSERT_TRUE(row->scan_result);
      EXPECT_EQ(row->sha256, *c.recorded_hash);
      EXPECT_EQ(row->scan_result->status, c.recorded_status);
      expected->file_name = path;
      // Taking the time from the row makes the comparison below check that the index and the entry
      // carry the same stamp.
      expected->timestamp_s = row->scan_result->created_at;
    } else {
      EXPECT_EQ(*row, (indexer::FileRecord{path, kWhereFrom}));
    }
    const std::optional<ScanEntry> pending = PendingEntry(path);
    const std::vector<ScanEntry> history = EntriesFor(HistoryRows(), path);
    // A scan is kept in one place at most. A blocked file waits in the pending entries and is
    // missing from the history, and a passed file is the reverse. Where the case has no entry,
    // both must be empty.
    if (c.verdict == FileVerdict::Block) {
      EXPECT_EQ(pending, expected);
      EXPECT_TRUE(history.empty());
    } else {
      EXPECT_FALSE(pending);
      EXPECT_EQ(history, expected ? std::vector<ScanEntry>{*expected} : std::vector<ScanEntry>{});
    }
  }
}

TEST_F(RoadTest, ARealDetectionWithoutMalwareCallbackIsBlockedForDeletion) {
  const fs::path path = WriteTestFile("setup.exe", kEicar);
  const File file = FileAt(path);
  // With the malware callback cleared, nobody answers for the host, so the malware kind is missing
  // below and the action falls back to 1.
  events_.InstallOn(*protection_, /*with_malware=*/false);

  EXPECT_EQ(VerdictFor(file), FileVerdict::Block);
  EXPECT_EQ(events_.Kinds(), (Kinds{"downloaded", "scan_start"}));
  const std::optional<indexer::FileRecord> row = Row(path);
  ASSERT_TRUE(row && row->scan_result);
  EXPECT_EQ(row->sha256, kEicarSha256);
  EXPECT_EQ(row->scan_result->status, 3);
  const ScanEntry expected{file.path, kWhereFrom, 3, 1, kApplication, "EICAR test signature",
                           row->scan_result->created_at};
  EXPECT_EQ(PendingEntry(file.path), expected);
  EXPECT_TRUE(HistoryRows().empty());
  EXPECT_TRUE(fs::exists(path));  // nothing happens to it before the driver's notice
}

TEST_F(RoadTest, WithoutScannerOrWhileLatchedTheFilePassesAfterTheDownloadEvent) {
  struct Case {
    std::string name;
    void (*before)();
  };
  const Case cases[] = {
      {"token error latched", [] { TokenErrorLatch.store(1); }},
      {"scanner closed", [] { ShutdownScanner(); }},
  };
  events_.InstallOn(*protection_);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = WriteTestFile(std::to_string(n++) + ".txt", "hello");
    const File file = FileAt(path);
    // The state is changed only after the file exists and right before its event, so the row and
    // the download event are still expected and only the scan drops out.
    c.before();
    EXPECT_EQ(VerdictFor(file), FileVerdict::Allow);
    EXPECT_EQ(events_.Kinds(file.path), Kinds{"downloaded"});
    EXPECT_EQ(Row(path), (indexer::FileRecord{file.path, kWhereFrom}));
    EXPECT_FALSE(EngineScanned(file.path));
    EXPECT_TRUE(HistoryRows().empty());
  }
}

TEST_F(RoadTest, ACancellationWhileWaitingPassesTheFileAndIsToldOnTheCancellersThread) {
  const fs::path path = WriteTestFile("big.iso", "hello");
  const File file = FileAt(path);
  // Holding the completion keeps the driver thread waiting inside OnFileEvent, which gives the
  // test a scan to cancel.
  DrovixStandin_SetCompletionMode(file.path.c_str(), DROVIX_COMPLETE_HELD);
  events_.InstallOn(*protection_);
  RaisedFileEvent event = Raise(file);
  // Cancelling before the scan has started could find nothing to cancel, and the event would then
  // wait on the held completion.
  ASSERT_TRUE(events_.WaitFor("scan_start"));
  {
    // The lock covers only the cancel call. The block ends before the verdict is awaited, so the
    // test does not hold the API lock while it waits for another thread.
    MutexLock api(&ApiMutex);
    protection_->CancelFileScan(file.path);
  }
  EXPECT_EQ(VerdictOf(event), FileVerdict::Allow);
  const std::vector<RaisedEvent> raised = events_.Events();
  ASSERT_EQ(events_.Kinds(), (Kinds{"downloaded", "scan_start", "scan_cancel"}));
  EXPECT_EQ(raised[2].file, file);
  // The cancel callback runs inside CancelFileScan, so it is already recorded when that call
  // returns, whatever the driver thread is doing.
  EXPECT_EQ(raised[2].thread, std::this_thread::get_id());
  EXPECT_EQ(Row(path), (indexer::FileRecord{file.path, kWhereFrom}));
  EXPECT_TRUE(HistoryRows().empty());
  EXPECT_EQ(PendingScanEntries::Instance().Size(), 0u);
}

TEST_F(RoadTest, ATokenErrorIsRaisedOnceOnItsThreadAndLaterFilesPassUnscanned) {
  struct Case {
    std::string name;
    int32_t mode;
    bool on_event_thread;  // the engine answered inside the start
  };
  const Case cases[] = {
      {"completed on an engine thread", DROVIX_COMPLETE_HELD, false},
      {"completed inside the start", DROVIX_COMPLETE_ON_CALLER, true},
  };
  events_.InstallOn(*protection_);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refused = "/scripted/refused-" + std::to_string(n);
    // The element has the clean status 0 but error id 401. The error wins: the file passes, yet no
    // hash, status or history row is written for it.
    Script(refused, {Element(refused, 0, "aa", "denied", 401)});
    DrovixStandin_SetCompletionMode(refused.c_str(), c.mode);
    const fs::path later = WriteTestFile("later-" + std::to_string(n++), "hello");
    // The recorder keeps errors from earlier cases, so each case checks growth by one instead of a
    // fixed total.
    const std::size_t errors_before = events_.TokenErrors().size();

    RaisedFileEvent event = Raise(File{refused, kWhereFrom});
    // Only the held mode leaves a completion to release. In the other mode the engine has answered
    // inside the start, and waiting for a held one would run into the time limit.
    if (c.mode == DROVIX_COMPLETE_HELD) {
      ASSERT_TRUE(events_.WaitFor("scan_start", refused));
      ReleaseHeldCompletions();
    }
    EXPECT_EQ(VerdictOf(event), FileVerdict::Allow);
    std::vector<TokenErrorSeen> errors = events_.TokenErrors();
    ASSERT_EQ(errors.size(), errors_before + 1);
    EXPECT_EQ(errors.back().code, 401);
    // Compares two truth values: the threads must be equal when the engine answers inside the
    // start and different when it answers later.
    EXPECT_EQ(errors.back().thread == event.thread, c.on_event_thread);
    EXPECT_NE(errors.back().thread, std::this_thread::get_id());
    EXPECT_EQ(Row(refused), (indexer::FileRecord{refused, kWhereFrom}));

    // While latched, a later file passes unscanned and raises no new error.
    const File later_file = FileAt(later);
    EXPECT_EQ(VerdictFor(later_file), FileVerdict::Allow);
    EXPECT_EQ(events_.Kinds(later_file.path), Kinds{"downloaded"});
    EXPECT_FALSE(EngineScanned(later_file.path));
    EXPECT_EQ(events_.TokenErrors().size(), errors_before + 1);
    EXPECT_TRUE(HistoryRows().empty());

    // A new token clears the latch: the file is scanned again.
    {
      // The API lock is given up at the end of this block, before the next event is raised and
      // awaited.
      MutexLock api(&ApiMutex);
      protection_->SetApiToken("new-token");
    }
    EXPECT_EQ(VerdictFor(later_file), FileVerdict::Allow);
    EXPECT_TRUE(EngineScanned(later_file.path));
    // Just one row is expected although the file was raised twice, because the pass during the
    // latch wrote no history.
    EXPECT_EQ(EntriesFor(HistoryRows(), later_file.path).size(), 1u);
    // Start the next row with an empty history.
    ASSERT_EQ(protection_->History()->Delete(ScanFilter{0, INT64_MAX, "", "", -2}), 0);
  }
}

TEST_F(RoadWithoutHistoryTest, ABlockedFileIsKeptPendingAndNothingElseIsWritten) {
  ASSERT_FALSE(protection_->HasDatabase());
  const fs::path infected = WriteTestFile("infected.exe", kEicar);
  const fs::path clean = WriteTestFile("clean.txt", "hello");
  // No callbacks are installed here, so the block comes from the fallback action, which is checked
  // as 1 below.
  EXPECT_EQ(VerdictFor(FileAt(infected)), FileVerdict::Block);
  EXPECT_EQ(VerdictFor(FileAt(clean)), FileVerdict::Allow);
  const std::optional<ScanEntry> pending =
      PendingEntry(platform::PathToUtf8(infected));
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->action, 1);
  // A count of one shows that the clean file left no pending entry behind.
  EXPECT_EQ(PendingScanEntries::Instance().Size(), 1u);
  // The index is still written when no history is kept, so the clean file has its hash and result.
  const std::optional<indexer::FileRecord> row = Row(clean);
  ASSERT_TRUE(row && row->scan_result);
  EXPECT_EQ(row->sha256, kHelloSha256);
}

TEST_F(RoadTest, AnEventInProgressKeepsTheStoresItLoaded) {
  const std::string path = "/scripted/slow.bin";
  Script(path, {Element(path, 0, "cafe", "fine")});
  DrovixStandin_SetCompletionMode(path.c_str(), DROVIX_COMPLETE_HELD);
  events_.InstallOn(*protection_);
  RaisedFileEvent event = Raise(File{path, kWhereFrom});
  // The event must already hold its stores when they are closed. Closing them earlier could leave
  // it without an index, and the file would then pass unrecorded.
  ASSERT_TRUE(events_.WaitFor("scan_start"));

  // Weak pointers watch the stores without keeping them alive. Shared ones would themselves stop
  // the stores from expiring, and the wait below could not succeed.
  std::weak_ptr<indexer::Indexer> index = protection_->Index();
  std::weak_ptr<ScanHistory> history = protection_->History();
  protection_->CloseStores();
  EXPECT_FALSE(protection_->HasIndex());
  EXPECT_FALSE(protection_->HasDatabase());
  EXPECT_FALSE(index.expired());  // held by the waiting event
  EXPECT_FALSE(history.expired());

  ReleaseHeldCompletions();
  EXPECT_EQ(VerdictOf(event), FileVerdict::Allow);
  // Polled instead of checked once, so that a reference dropped shortly after the verdict still
  // counts.
  EXPECT_TRUE(WaitUntil([&] { return index.expired() && history.expired(); }));
  // The event recorded into the stores it had loaded.
  ASSERT_EQ(protection_->OpenStores(), 0);
  // The old store objects are gone, so finding the row through newly opened ones shows that the
  // event's write was kept beyond their lifetime.
  const std::optional<indexer::FileRecord> row = Row(path);
  ASSERT_TRUE(row && row->scan_result);
  EXPECT_EQ(row->sha256, "cafe");
  EXPECT_EQ(EntriesFor(HistoryRows(), path).size(), 1u);
}

TEST_F(RoadTest, WithoutAnIndexTheFilePassesUntouched) {
  protection_->CloseStores();
  events_.InstallOn(*protection_);
  const fs::path path = WriteTestFile("a.txt", "hello");
  EXPECT_EQ(VerdictFor(FileAt(path)), FileVerdict::Allow);
  // Without an index not even the download event is raised, unlike a closed scanner, where that
  // event and the row still happen.
  EXPECT_TRUE(events_.Kinds().empty());
  EXPECT_FALSE(EngineScanned(platform::PathToUtf8(path)));
}

}  // namespace
}  // namespace halvern::test
