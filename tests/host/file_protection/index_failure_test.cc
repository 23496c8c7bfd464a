// The road of a file when the file index refuses a write: an outside
// connection holds "index.db" exclusively, from before the report (the row
// is not added) or from the scan's start (the scan data is not written).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_protection/host_fixture.h"
#include "file_protection/index_lock.h"
#include "halvern.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

// Shared by the test and LockAtScanStart, because the C callback receives only an HvFile and has
// no context for the path or the lock. The test sets the path once the library has started, and
// the lock outlives the callback until the test resets it.
std::string index_path;
std::unique_ptr<IndexLock> taken_at_scan_start;

void LockAtScanStart(HvFile /*file*/) { taken_at_scan_start = std::make_unique<IndexLock>(index_path); }

// The rfind from position 0 is a prefix test. The path must match too, since the log may hold
// calls for other files; each case uses its own file name.
bool Scanned(const std::string& path) {
  const std::vector<std::string> calls = EngineCalls();
  return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
    return call.rfind("AV_Scan_Async", 0) == 0 && call.find(path) != std::string::npos;
  });
}

using IndexFailure = FileProtectionHostTest;

TEST_F(IndexFailure, AFailedAddPassesTheFileUnscannedAndAFailedUpdateStillRecordsTheScan) {
  struct Case {
    const char* name;
    bool locked_before_report;
    const char* logged;
    // No "scan_start" is expected even where a scan runs, since the test puts its own callback in
    // place of the recording one.
    std::vector<std::string> events;
    bool scanned;
    bool indexed;  // the renewed row, without scan data
    bool in_history;
  } const cases[] = {
      {"locked before the report", true, "Failed to add a file to indexer", {}, false, false,
       false},
      {"locked at the scan's start", false, "Failed to update a file in indexer",
       {"downloaded", "scan_end"}, true, true, true},
  };
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  index_path = (data_ / "protected" / "index.db").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostEvents::Reset();
    const std::string path = WriteDownload(c.name, "hello");
    LogCapture log([](HvOnLogEvent callback) { HvSetOnLogEvent(callback); });
    {
      // At most one of the two locks is taken per case. Both must be gone before IndexRows reads
      // the store: this one ends with the block, the global one needs the explicit reset.
      const auto before = c.locked_before_report ? std::make_unique<IndexLock>(index_path) : nullptr;
      ASSERT_EQ(HvSetOnScanStartEvent(c.locked_before_report ? nullptr : LockAtScanStart), HV_OK);
      // Both failures let the file through with 2; a blocked file gets 1.
      EXPECT_EQ(Report(path), 2);
      taken_at_scan_start.reset();
    }
    EXPECT_TRUE(log.Contains(HvLogLevelError, c.logged));
    EXPECT_EQ(HostEvents::Kinds(path), c.events);
    EXPECT_EQ(Scanned(path), c.scanned);
    const std::vector<IndexRow> rows = IndexRows();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const IndexRow& r) { return r.path == path; });
    EXPECT_EQ(row != rows.end(), c.indexed);
    // The row was added before the lock, so it exists, but the refused update left its hash unset.
    if (row != rows.end()) {
      EXPECT_FALSE(row->sha256.has_value());
    }
    const std::vector<HistoryRow> history = HistoryRows();
    EXPECT_EQ(std::any_of(history.begin(), history.end(),
                          [&](const HistoryRow& r) { return r.file_name == path; }),
              c.in_history);
  }
}

}  // namespace
}  // namespace halvern::test
