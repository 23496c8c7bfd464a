// The file-protection exports' preconditions, in their order (3, 4, 6, 104,
// then 7), their argument checks and the error forms of the two JSON texts.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "corvane_control.h"
#include "drovix_control.h"
#include "file_protection/host_fixture.h"
#include "halvern.h"

namespace halvern::test {
namespace {

// How far an export's preconditions go.
enum class Needs { kInstance, kObject, kScanner, kHistory };

// Chooses the form in which Expected writes a code: the bare number, or one of two JSON texts that
// carry it as their result.
enum class Answer { kCode, kListText, kPageText };

// One row of the table that the precondition test walks at each stage of the set-up; `needs`
// decides at which stages the row must be refused.
struct Export {
  const char* name;
  Needs needs;
  Answer answer;
  // Calls the export with arguments it refuses, where it takes any, so that
  // every precondition shows it comes before the argument check. A text is
  // released here and answered as it read.
  std::function<std::string()> call;
  // True where `call` passes arguments that are refused, so that HV_BAD_ARGUMENT is the answer
  // once every precondition holds.
  bool has_arguments;
};

std::string Code(int32_t code) { return std::to_string(code); }

// A non-null pointer with a length other than 0 is a valid text; NULL with
// one is refused.
const std::vector<Export>& Exports() {
  // Enabling and disabling need only the instance, so those rows are called at the first stage and
  // skipped at the later ones, where a call to HvDisableFileProtection would take away the object
  // under test.
  static const std::vector<Export> exports = {
      {"HvSetOnTokenErrorEvent", Needs::kInstance, Answer::kCode,
       [] { return Code(HvSetOnTokenErrorEvent(nullptr)); }, false},
      {"HvEnableFileProtection", Needs::kInstance, Answer::kCode,
       [] { return Code(HvEnableFileProtection(nullptr, 3, "svc", 3, "1", 1, true)); }, true},
      {"HvDisableFileProtection", Needs::kInstance, Answer::kCode,
       [] { return Code(HvDisableFileProtection()); }, false},
      {"HvStartFileProtection", Needs::kObject, Answer::kCode,
       [] { return Code(HvStartFileProtection()); }, false},
      {"HvStopFileProtection", Needs::kObject, Answer::kCode,
       [] { return Code(HvStopFileProtection()); }, false},
      {"HvSetOnFileDownloadedEvent", Needs::kObject, Answer::kCode,
       [] { return Code(HvSetOnFileDownloadedEvent(nullptr)); }, false},
      {"HvSetOnScanStartEvent", Needs::kObject, Answer::kCode,
       [] { return Code(HvSetOnScanStartEvent(nullptr)); }, false},
      {"HvSetOnScanEndEvent", Needs::kObject, Answer::kCode,
       [] { return Code(HvSetOnScanEndEvent(nullptr)); }, false},
      {"HvSetOnScanCancelEvent", Needs::kObject, Answer::kCode,
       [] { return Code(HvSetOnScanCancelEvent(nullptr)); }, false},
      {"HvSetOnMalwareDetectedEvent", Needs::kObject, Answer::kCode,
       [] { return Code(HvSetOnMalwareDetectedEvent(nullptr)); }, false},
      {"HvInstallFilesystemDriver", Needs::kObject, Answer::kCode,
       [] { return Code(HvInstallFilesystemDriver()); }, false},
      {"HvUninstallFilesystemDriver", Needs::kObject, Answer::kCode,
       [] { return Code(HvUninstallFilesystemDriver()); }, false},
      {"HvCancelFileScan", Needs::kScanner, Answer::kCode,
       [] { return Code(HvCancelFileScan(nullptr, 4)); }, true},
      {"HvAllowFileUpload", Needs::kScanner, Answer::kCode,
       [] { return Code(HvAllowFileUpload(true)); }, false},
      {"HvEnableMlModel", Needs::kScanner, Answer::kCode, [] { return Code(HvEnableMlModel()); },
       false},
      {"HvDisableMlModel", Needs::kScanner, Answer::kCode, [] { return Code(HvDisableMlModel()); },
       false},
      {"HvIsMlModelLoaded", Needs::kScanner, Answer::kCode,
       [] { return Code(HvIsMlModelLoaded()); }, false},
      {"HvListQuarantinedFiles", Needs::kScanner, Answer::kListText,
       [] { return TakeText(HvListQuarantinedFiles()); }, false},
      {"HvUnquarantineFile", Needs::kScanner, Answer::kCode,
       [] { return Code(HvUnquarantineFile(nullptr, 4)); }, true},
      {"HvFileProtectionDatabaseQuery", Needs::kHistory, Answer::kPageText,
       [] { return TakeText(HvFileProtectionDatabaseQuery(nullptr, 2, 10, 0)); }, true},
      {"HvFileProtectionDatabaseDelete", Needs::kHistory, Answer::kCode,
       [] { return Code(HvFileProtectionDatabaseDelete(nullptr, 2)); }, true},
  };
  return exports;
}

// What an export answers for `code`: the code, or its text's error form.
std::string Expected(Answer answer, int32_t code) {
  // Code 7 becomes 7 for kCode and {"data":[],"result":7} for kListText; the page form adds its
  // two counts, both 0.
  switch (answer) {
    case Answer::kCode: return Code(code);
    case Answer::kListText: return R"({"data":[],"result":)" + Code(code) + "}";
    case Answer::kPageText:
      return R"({"data":[],"pages_count":0,"records_count":0,"result":)" + Code(code) + "}";
  }
  return "";
}

// Pairs the export table with the host fixture: a test brings the library to a state, and the
// helper checks every row that this state does not yet satisfy.
class FileProtectionExports : public FileProtectionHostTest {
 protected:
  // Calls every export whose preconditions stop at `failing` (those that
  // need it or more) and expects its code, or its text's error form.
  static void ExpectRefusedFrom(Needs failing, int32_t code) {
    for (const Export& e : Exports()) {
      // Relies on the enumerators being declared from the least need to the greatest. At kScanner,
      // for example, the kInstance and kObject rows are skipped, while the kScanner and kHistory
      // rows must all answer the same code.
      if (e.needs < failing) continue;
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.call(), Expected(e.answer, code));
    }
  }
};

// Climbs the preconditions one at a time and, at each stage, calls the rows that still lack
// something. As those rows also pass bad arguments where they take any, a code other than
// HV_BAD_ARGUMENT proves that the precondition was looked at first.
TEST_F(FileProtectionExports, PreconditionsComeInTheirOrderBeforeTheArguments) {
  // Keeps the table from losing a row unnoticed, since a missing row would only make the loops
  // shorter.
  EXPECT_EQ(Exports().size(), 21u);
  {
    SCOPED_TRACE("no instance");
    // Has to run before CreateWithSettings; it is the one stage that calls all the rows.
    ExpectRefusedFrom(Needs::kInstance, HV_NO_INSTANCE);
  }
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  {
    SCOPED_TRACE("no file-protection object");
    ExpectRefusedFrom(Needs::kObject, HV_NO_FILE_PROTECTION);
  }
  // History is left off so that a started scanner without history exists for the HV_NO_HISTORY
  // stage.
  ASSERT_EQ(Enable(/*keep_history=*/false), HV_OK);
  {
    SCOPED_TRACE("not started");
    ExpectRefusedFrom(Needs::kScanner, HV_SCANNER_NOT_OPEN);
  }
  ASSERT_EQ(HvInstallFilesystemDriver(), HV_OK);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  {
    SCOPED_TRACE("started without history");
    ExpectRefusedFrom(Needs::kHistory, HV_NO_HISTORY);
  }
  // Whether history is kept is an argument of the enable call, so the object is dropped and made
  // again to turn it on. The driver installed above is not installed a second time.
  ASSERT_EQ(HvDisableFileProtection(), HV_OK);
  ASSERT_EQ(Enable(/*keep_history=*/true), HV_OK);
  ASSERT_EQ(HvStartFileProtection(), HV_OK);
  SCOPED_TRACE("started with history: the arguments decide");
  for (const Export& e : Exports()) {
    // Rows without refused arguments must stay out: with all preconditions met they would take
    // effect, and disabling file protection would spoil the rows after it.
    if (!e.has_arguments) continue;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.call(), Expected(e.answer, HV_BAD_ARGUMENT));
  }
}

TEST_F(FileProtectionExports, EnableRefusesEachBadArgumentAndMakesNothing) {
  ASSERT_NO_FATAL_FAILURE(CreateWithSettings());
  const std::string quarantine = quarantine_.string();
  // The NUL is added as a counted string because a plain literal would end at it; size() still
  // covers the "x" behind it.
  const std::string with_nul = quarantine + std::string(1, '\0') + "x";
  struct Case {
    const char* name;
    std::string quarantine;
    const char* service;
    size_t service_length;
    const char* altitude;
    size_t altitude_length;
  };
  // Each row spoils one argument and keeps the others good. The lengths matter as much as the
  // pointers: "s\0c" with 3 has its NUL inside the text, and "svc" with 0 is empty although the
  // pointer is valid.
  const Case cases[] = {
      {"empty quarantine directory", "", "svc", 3, "1", 1},
      {"NUL in the quarantine directory", with_nul, "svc", 3, "1", 1},
      {"empty service name", quarantine, "svc", 0, "1", 1},
      {"NUL in the service name", quarantine, "s\0c", 3, "1", 1},
      {"NULL service name with a length", quarantine, nullptr, 3, "1", 1},
      {"empty altitude", quarantine, "svc", 3, "1", 0},
      {"NUL in the altitude", quarantine, "svc", 3, "1\0", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HvEnableFileProtection(c.quarantine.data(), c.quarantine.size(), c.service,
                                     c.service_length, c.altitude, c.altitude_length, true),
              HV_BAD_ARGUMENT);
    // Probes for an object: had the refused call made one, the start would answer something other
    // than HV_NO_FILE_PROTECTION.
    EXPECT_EQ(HvStartFileProtection(), HV_NO_FILE_PROTECTION);
  }
}

TEST_F(FileProtectionExports, EnableNeedsTheApiUrlAndToken) {
  struct Case {
    const char* name;
    bool url;
    bool token;
  };
  // Every case makes and destroys its own instance, so a URL set for one case cannot satisfy the
  // next.
  for (const Case& c : {Case{"neither", false, false}, Case{"no token", true, false},
                        Case{"no URL", false, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Create(), HV_OK);
    if (c.url) {
      // sizeof counts the terminating NUL of the array, which is not part of the text, hence the 1
      // taken off.
      ASSERT_EQ(HvSetApiUrl(kUrl, sizeof kUrl - 1), HV_OK);
    }
    if (c.token) {
      ASSERT_EQ(HvSetApiToken(kToken, sizeof kToken - 1), HV_OK);
    }
    EXPECT_EQ(Enable(), HV_BAD_ARGUMENT);
    EXPECT_EQ(HvStartFileProtection(), HV_NO_FILE_PROTECTION);
    ASSERT_EQ(HvDestroy(), HV_OK);
  }
}

TEST_F(FileProtectionExports, EmptyAndUnreadableTextArgumentsAnswer7) {
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  // Both the unreadable filters and the page size of 0 at the end must give this same text.
  const std::string page_7 = Expected(Answer::kPageText, HV_BAD_ARGUMENT);
  // The pointer is valid here and only the length is 0, unlike the NULL with a length in the table
  // above.
  EXPECT_EQ(HvCancelFileScan("x", 0), HV_BAD_ARGUMENT);
  EXPECT_EQ(HvUnquarantineFile("x", 0), HV_BAD_ARGUMENT);
  // No text at all, an empty object, an empty array, and a filter that is accepted elsewhere but
  // has one character too many at its end.
  for (const std::string& filter : {std::string(), std::string("{}"), std::string("[]"),
                                    std::string(kEveryEntry) + "x"}) {
    SCOPED_TRACE(filter);
    EXPECT_EQ(HvFileProtectionDatabaseDelete(filter.data(), filter.size()), HV_BAD_ARGUMENT);
    EXPECT_EQ(TakeText(HvFileProtectionDatabaseQuery(filter.data(), filter.size(), 10, 0)), page_7);
  }
  // Bounds belong to the history.
  EXPECT_EQ(TakeText(HvFileProtectionDatabaseQuery(kEveryEntry, sizeof kEveryEntry - 1, 0, 0)),
            page_7);
}

TEST_F(FileProtectionExports, EmptyStoresAnswerEmptyTexts) {
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  // The quarantine directory is made at the first quarantine only.
  EXPECT_EQ(TakeText(HvListQuarantinedFiles()), R"({"data":[],"result":11})");
  // With the directory in place the same listing answers 0 instead of 11, so a missing store and
  // an empty one can be told apart.
  boost::filesystem::create_directory(quarantine_);
  EXPECT_EQ(TakeText(HvListQuarantinedFiles()), R"({"data":[],"result":0})");
  EXPECT_EQ(TakeText(HvFileProtectionDatabaseQuery(kEveryEntry, sizeof kEveryEntry - 1, 10, 0)),
            R"({"data":[],"pages_count":0,"records_count":0,"result":0})");
  EXPECT_EQ(HvFileProtectionDatabaseDelete(kEveryEntry, sizeof kEveryEntry - 1), HV_OK);
  // 8 is the length of "/nowhere". Restoring an unknown path is an error, while cancelling the
  // scan of one is not.
  EXPECT_EQ(HvUnquarantineFile("/nowhere", 8), HV_QUARANTINED_MISSING);
  EXPECT_EQ(HvCancelFileScan("/nowhere", 8), HV_OK);
  // The handlers have been set since the start, so an empty record means that none of these calls
  // raised an event.
  EXPECT_TRUE(HostEvents::All().empty());
}

// Holds a scan open, cancels it from the test's thread, then checks the verdict, the order of
// events, the thread of the cancel event and what was stored.
TEST_F(FileProtectionExports, CancelFileScanLetsTheWaitingFilePassOnThisThreadsEvent) {
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  // Set before the file is posted; otherwise the scan could complete before the cancel reaches it.
  DrovixStandin_SetCompletionMode(nullptr, DROVIX_COMPLETE_HELD);
  const std::string path = WriteDownload("held.txt", "hello");
  // Post hands back a ticket where Report hands back the verdict itself, which leaves this thread
  // free to cancel while the file waits.
  const uint64_t ticket = Post(path);
  ASSERT_NE(ticket, 0u);
  // The cancel has to meet a scan under way, so the test waits until the start event is recorded.
  ASSERT_TRUE(HostEvents::WaitFor("scan_start", 1));
  EXPECT_EQ(HvCancelFileScan(path.data(), path.size()), HV_OK);
  uint8_t verdict = 0;
  ASSERT_EQ(CorvaneStandin_WaitTicket(ticket, kBoundMs, &verdict), CORVANE_TICKET_DELIVERED);
  EXPECT_EQ(verdict, 2);
  const std::vector<HostEvent> events = HostEvents::All();
  ASSERT_EQ(HostEvents::Kinds(path), (std::vector<std::string>{"downloaded", "scan_start", "scan_cancel"}));
  // Only one file was posted, so the last event is its scan_cancel. The equal thread ids show that
  // the handler ran on the thread that called HvCancelFileScan.
  EXPECT_EQ(events.back().thread, std::this_thread::get_id());
  // Nothing was recorded for the cancelled scan.
  EXPECT_TRUE(HistoryRows().empty());
  // The file does have an index row, as at(0) would throw without one, but no hash was stored in
  // it.
  EXPECT_FALSE(IndexRows().at(0).sha256);
}

// Follows the model from not loaded to loaded and back, then looks in the engine's call log to see
// that the switches were passed on with the expected values.
TEST_F(FileProtectionExports, ScannerSwitchesReachTheEngine) {
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  EXPECT_EQ(HvIsMlModelLoaded(), HV_FAILED);
  EXPECT_EQ(HvEnableMlModel(), HV_OK);
  EXPECT_TRUE(boost::filesystem::is_directory(data_ / "model"));
  EXPECT_EQ(HvIsMlModelLoaded(), HV_OK);
  EXPECT_EQ(HvDisableMlModel(), HV_OK);
  EXPECT_EQ(HvIsMlModelLoaded(), HV_FAILED);
  EXPECT_EQ(HvAllowFileUpload(true), HV_OK);
  const std::vector<std::string> calls = EngineCalls();
  // Searched for rather than compared as a whole, because the log may hold other calls as well.
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "AV_SetMlConfiguration 1 " + (data_ / "model").string()),
            calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "AV_EnableScannerUpload 1 1"), calls.end());
}

}  // namespace
}  // namespace halvern::test
