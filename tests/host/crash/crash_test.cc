// A process that quarantines and restores, killed with SIGKILL at a random
// moment inside one of those operations, and then a start of file protection
// on what it left: every file of the set is whole at its path or in the
// quarantine (or both), no temporary copy is left anywhere, the start says
// exactly what it cleared, and both stores are sound. The runs share one
// root, so each starts from whatever the ones before left.
//
// HALVERN_CRASH_RUNS sets the number of runs (the suite runs 30, `make
// crash` 300), HALVERN_CRASH_SEED the seed of the kill moments; the counts
// are printed at the end.
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>
#include <nlohmann/json.hpp>

#include "corvane_control.h"
#include "crash/crash_files.h"
#include "crash/worker_process.h"
#include "drovix_control.h"
#include "file_protection/host_fixture.h"
#include "halvern.h"
#include "service_manager_control.h"
#include "support/log_capture.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using crash::kFileCount;

// Operations begun before the kill, at most: about one and a half rounds.
constexpr int kMostOperations = 3 * kFileCount;
// How far into an operation the kill may land, at most, when it does not
// land at its start: about the time a quarantine takes here, most of it
// spent flushing.
constexpr int kMostDelayUs = 10000;
constexpr char kRecovered[] = "Recovered an interrupted quarantine or restore: ";

int RunCount() {
  const char* text = std::getenv("HALVERN_CRASH_RUNS");
  const int count = text != nullptr ? std::atoi(text) : 0;
  return count > 0 ? count : 30;
}

uint32_t Seed() {
  const char* text = std::getenv("HALVERN_CRASH_SEED");
  return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
                         : std::random_device{}();
}

// What a killed worker left, as found before the start that recovers.
struct Leftovers {
  int quarantine_temporaries = 0;  // in the quarantine directory, but for marks of listed rows
  int restore_temporaries = 0;     // beside the originals
  int finished_restores = 0;       // listed rows whose copy a restore had marked as restored
  int rows_without_copy = 0;       // listed rows whose copy is gone with no mark: never
};

// What the runs found and ended with, added up.
struct Tally {
  int runs = 0;
  Leftovers found;
  int at_path = 0;      // files only at their path
  int quarantined = 0;  // files only in the quarantine
  int both = 0;
  int unlisted_copies = 0;  // in the quarantine after the last run, listed by no row
};

bool IsRegularFile(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsTemporary(const fs::path& path) {
  return path.filename().string().rfind(crash::kTemporaryPrefix, 0) == 0;
}

int CountTemporaries(const fs::path& directory) {
  int count = 0;
  boost::system::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    count += IsTemporary(it->path()) ? 1 : 0;
  }
  return count;
}

// The temporaries anywhere under `root`.
std::vector<std::string> TemporariesUnder(const fs::path& root) {
  std::vector<std::string> found;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    if (IsTemporary(it->path())) found.push_back(it->path().string());
  }
  return found;
}

std::string Disarmed(std::string content) {
  for (char& byte : content) byte = static_cast<char>(static_cast<unsigned char>(byte) ^ 0xA5);
  return content;
}

// Runs `sql` on the database file and answers the first column of each row.
std::vector<std::string> TextsOf(const fs::path& file, const char* sql, int flags) {
  std::vector<std::string> texts;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return texts;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      texts.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << file << ": " << sqlite3_errmsg(db);
  } else {
    ADD_FAILURE() << file << ": " << sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return texts;
}

class CrashRecoveryTest : public FileProtectionHostTest {
 protected:
  void SetUp() override {
    FileProtectionHostTest::SetUp();
    // The worker finds the fixture's folders by the shared names.
    ASSERT_EQ(data_, temp_ / crash::kDataDir);
    ASSERT_EQ(quarantine_, temp_ / crash::kQuarantineDir);
    ASSERT_EQ(downloads_, temp_ / crash::kDownloadsDir);
    for (int number = 0; number < kFileCount; ++number) {
      contents_.push_back(crash::FileContent(number));
      WriteFile(crash::FilePath(temp_.path(), number), contents_.back());
    }
  }

  // A worker on the root, killed once it has begun `operations` operations
  // and `delay_us` later: where in the operation the kill lands. Nothing
  // waits on that time; whatever it is, what follows must hold.
  void KillWorker(uint32_t seed, int operations, int delay_us) {
    crash::WorkerProcess worker(temp_.path(), seed);
    ASSERT_TRUE(worker.running()) << "cannot spawn " << HALVERN_CRASH_WORKER;
    const crash::WorkerProcess::Wait wait = worker.WaitForSignals(operations);
    if (wait == crash::WorkerProcess::Wait::kSignalled && delay_us > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    }
    std::string how;
    const bool killed = worker.Kill(how);
    ASSERT_NE(wait, crash::WorkerProcess::Wait::kSilent)
        << "the worker hangs after " << worker.signals() << " operations";
    ASSERT_TRUE(wait == crash::WorkerProcess::Wait::kSignalled && killed)
        << "the worker " << how << " after " << worker.signals() << " operations";
  }

  // Read from a copy of the index, since a read-only connection refuses a
  // database whose last transaction was cut short, and recovering it in
  // place is the library's part.
  Leftovers CountLeftovers() const {
    Leftovers found;
    found.quarantine_temporaries = CountTemporaries(quarantine_);
    found.restore_temporaries = CountTemporaries(downloads_);
    const TempDir scratch;
    for (const char* name : {"index.db", "index.db-journal"}) {
      const fs::path file = data_ / "protected" / name;
      if (fs::exists(file)) fs::copy_file(file, scratch / name);
    }
    for (const std::string& copy :
         TextsOf(scratch / "index.db",
                 "SELECT path FROM files WHERE quarantine_info_original_path IS NOT NULL",
                 SQLITE_OPEN_READWRITE)) {
      if (fs::exists(fs::symlink_status(copy))) continue;
      // A restore's mark: the copy renamed after its identifier.
      const fs::path mark = quarantine_ / (crash::kTemporaryPrefix + copy.substr(copy.size() - 36));
      if (IsRegularFile(mark)) {
        ++found.finished_restores;
      } else {
        ++found.rows_without_copy;
      }
    }
    found.quarantine_temporaries -= found.finished_restores;
    return found;
  }

  // A start on what the worker left, which says what it cleared exactly.
  void Recover(const Leftovers& found) {
    log_.Clear();
    ASSERT_NO_FATAL_FAILURE(StartFromNothing());
    EXPECT_EQ(found.rows_without_copy, 0) << "a listed row lost its copy";
    const int temporaries = found.quarantine_temporaries + found.restore_temporaries;
    if (temporaries == 0 && found.finished_restores == 0) {
      EXPECT_FALSE(log_.ContainsPrefix(HvLogLevelWarning, kRecovered));
    } else {
      EXPECT_TRUE(log_.Contains(HvLogLevelWarning, kRecovered + std::to_string(temporaries) +
                                                       " temporary copies removed, " +
                                                       std::to_string(found.finished_restores) +
                                                       " rows moved back"));
    }
  }

  // Every listed row's copy disarms to its file's content, every file is in
  // one of its two forms, and no temporary is left.
  void CheckFiles(Tally& tally) {
    const nlohmann::json list = TakeJson(HvListQuarantinedFiles());
    ASSERT_TRUE(list.is_object());
    if (list["result"] == HV_DIRECTORY_ERROR) {
      ASSERT_FALSE(fs::exists(quarantine_)) << "the quarantine is there but cannot be listed";
    } else {
      ASSERT_EQ(list["result"], HV_OK);
    }
    std::vector<int> copies(kFileCount, 0);
    std::set<std::string> listed;
    for (const nlohmann::json& entry : list["data"]) {
      const std::string copy = entry["quarantined"];
      listed.insert(fs::path(copy).filename().string());
      int number = 0;
      while (number < kFileCount &&
             entry["original"] != crash::FilePath(temp_.path(), number).string()) {
        ++number;
      }
      ASSERT_LT(number, kFileCount) << "a row of no file of the set: " << entry.dump();
      EXPECT_TRUE(IsRegularFile(copy)) << "the copy of a listed row is gone: " << entry.dump();
      if (!IsRegularFile(copy)) continue;
      EXPECT_EQ(ReadFile(copy), Disarmed(contents_[number])) << copy;
      ++copies[number];
    }
    for (int number = 0; number < kFileCount; ++number) {
      const fs::path path = crash::FilePath(temp_.path(), number);
      const bool at_path = IsRegularFile(path);
      if (at_path) {
        EXPECT_EQ(ReadFile(path), contents_[number]) << path;
      }
      EXPECT_TRUE(at_path || copies[number] > 0) << path << " is lost";
      tally.at_path += at_path && copies[number] == 0 ? 1 : 0;
      tally.quarantined += !at_path && copies[number] > 0 ? 1 : 0;
      tally.both += at_path && copies[number] > 0 ? 1 : 0;
    }
    tally.unlisted_copies = 0;
    for (const std::string& name : QuarantineNames()) {
      tally.unlisted_copies += listed.count(name) == 0 ? 1 : 0;
    }
    EXPECT_EQ(TemporariesUnder(temp_.path()), std::vector<std::string>{});
  }

  // Stopped and destroyed, both stores are sound.
  void StopAndCheckStores() {
    ASSERT_EQ(HvStopFileProtection(), HV_OK);
    ASSERT_EQ(HvDestroy(), HV_OK);
    for (const char* name : {"index.db", "file_protection.db"}) {
      EXPECT_EQ(TextsOf(data_ / "protected" / name, "PRAGMA integrity_check", SQLITE_OPEN_READONLY),
                std::vector<std::string>{"ok"})
          << name;
    }
    CorvaneStandin_Reset();
    DrovixStandin_Reset();
    SmControlReset();
  }

  std::vector<std::string> contents_;
  LogCapture log_{[](HvOnLogEvent callback) { HvSetOnLogEvent(callback); }};
};

TEST_F(CrashRecoveryTest, AKillInsideAQuarantineOrRestoreLosesNoFileAndLeavesNoTemporary) {
  const int runs = RunCount();
  const uint32_t seed = Seed();
  std::mt19937 random(seed);
  Tally tally;
  for (int run = 1; run <= runs && !HasFailure(); ++run) {
    const int operations = std::uniform_int_distribution<int>(1, kMostOperations)(random);
    const int delay_us =
        random() % 2 == 0 ? 0 : std::uniform_int_distribution<int>(1, kMostDelayUs)(random);
    const uint32_t worker_seed = static_cast<uint32_t>(random());
    std::ostringstream recipe;
    recipe << "run " << run << " of HALVERN_CRASH_SEED=" << seed << ": killed " << delay_us
           << " us after operation " << operations << " began";
    SCOPED_TRACE(recipe.str());
    ASSERT_NO_FATAL_FAILURE(KillWorker(worker_seed, operations, delay_us));
    const Leftovers found = CountLeftovers();
    ASSERT_NO_FATAL_FAILURE(Recover(found));
    ASSERT_NO_FATAL_FAILURE(CheckFiles(tally));
    ASSERT_NO_FATAL_FAILURE(StopAndCheckStores());
    ++tally.runs;
    tally.found.quarantine_temporaries += found.quarantine_temporaries;
    tally.found.restore_temporaries += found.restore_temporaries;
    tally.found.finished_restores += found.finished_restores;
  }
  std::cout << "crash runs " << tally.runs << " (seed " << seed
            << "); found before recovery: " << tally.found.quarantine_temporaries
            << " temporaries in the quarantine, " << tally.found.restore_temporaries
            << " restore temporaries beside originals, " << tally.found.finished_restores
            << " marks of finished restores; files after recovery: " << tally.at_path
            << " at their path, " << tally.quarantined << " quarantined, " << tally.both
            << " both; copies no row lists at the end: " << tally.unlisted_copies << "\n";
}

}  // namespace
}  // namespace halvern::test
