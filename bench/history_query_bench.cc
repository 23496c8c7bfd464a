// Paging a large scan history: the first page and a deep one, each with the
// count that every query runs first.
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/filesystem/path.hpp>
#include <sqlite3.h>

#include "history/scan_history.h"
#include "support/temp_dir.h"

namespace {

// A whole multiple of kPageSize: 1000000 / 50 gives 20000 full pages, which the queries below
// number from 0 to 19999.
constexpr int kRows = 1000000;
constexpr int32_t kPageSize = 50;

// A finished sqlite3_step answers SQLITE_DONE and the other calls SQLITE_OK, so both pass; any
// other code throws with the connection's latest message, which needs `db` still open.
void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

// Fills the store's file with kRows rows in one transaction, outside the
// store, so that building the history takes seconds rather than minutes.
void FillRows(const boost::filesystem::path& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO scan_entries (file_name, where_from, scan_result, action, "
                           "application, details, timestamp) VALUES (?, 'web', ?, 0, '/usr/bin/app', ?, ?)",
                           -1, &insert, nullptr),
        db);
  for (int i = 0; i < kRows; ++i) {
    const std::string name = "/home/user/Downloads/file-" + std::to_string(i) + ".bin";
    // SQLite takes its own copy, because `name` is gone at the end of this turn; the literal bound
    // below outlives the statement and needs none.
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, i % 4);
    sqlite3_bind_text(insert, 3, "{\"engine\":\"clean\"}", -1, SQLITE_STATIC);
    sqlite3_bind_int64(insert, 4, 1700000000 + i);
    Check(sqlite3_step(insert), db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
  sqlite3_close(db);
}

// The history, built once for all benchmarks and removed at exit.
class LargeHistory {
 public:
  LargeHistory() {
    const boost::filesystem::path path = dir_ / "file_protection.db";
    { halvern::ScanHistory create(path); }
    // FillRows has no CREATE TABLE: it relies on the store having been opened, and closed again,
    // just above.
    FillRows(path);
    history_ = std::make_unique<halvern::ScanHistory>(path);
  }
  // The store goes before dir_, so that its database is closed by the time the directory is
  // removed.
  ~LargeHistory() { history_.reset(); }

  halvern::ScanHistory& history() { return *history_; }

 private:
  halvern::test::TempDir dir_;
  std::unique_ptr<halvern::ScanHistory> history_;
};

// The first call pays for the million rows; QueryPage makes it ahead of its timed loop, so the
// build is in no figure.
LargeHistory& Shared() {
  static LargeHistory history;
  return history;
}

const halvern::ScanFilter kAllRows{0, std::numeric_limits<int64_t>::max(), "", "", -2};

void QueryPage(benchmark::State& state, const halvern::ScanFilter& filter, int32_t page) {
  halvern::ScanHistory& history = Shared().history();
  for (auto _ : state) {
    halvern::ScanHistoryPage result = history.Query(filter, kPageSize, page);
    if (result.code != 0) state.SkipWithError("query failed");
    benchmark::DoNotOptimize(result);
  }
}

void BM_QueryFirstPage(benchmark::State& state) { QueryPage(state, kAllRows, 0); }
void BM_QueryDeepPage(benchmark::State& state) { QueryPage(state, kAllRows, kRows / kPageSize - 1); }
void BM_QueryFilteredFirstPage(benchmark::State& state) {
  // Of the rows from FillRows, 'web' matches all, the time range the first half and result 3 every
  // fourth: 125000 rows match, i = 3, 7 and so on up to 499999.
  QueryPage(state, halvern::ScanFilter{1700000000, 1700500000, "", "web", 3}, 0);
}

BENCHMARK(BM_QueryFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryDeepPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryFilteredFirstPage)->Unit(benchmark::kMillisecond);

}  // namespace
