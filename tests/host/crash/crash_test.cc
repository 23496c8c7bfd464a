// A process that quarantines and restores, killed with SIGKILL inside one of
// those operations, and then a start of file protection on what it left:
// every file of the set is whole at its path or in the quarantine (or both),
// no temporary copy is left anywhere, the start says exactly what it
// cleared, and both stores are sound. The runs share one root, so each
// starts from whatever the ones before left.
//
// A kill lands either a drawn time after an operation began (it finds
// states no step boundary shows, such as a write half done, but where it
// lands depends on timing) or just before a drawn filesystem step of the
// worker, which lands at the same place whenever the same run is repeated.
//
// HALVERN_CRASH_RUNS sets the number of runs (the suite runs 30, `make
// crash` 300), HALVERN_CRASH_SEED the seed the kills are drawn from,
// HALVERN_CRASH_MODE which kills: "timed", "steps", or "both" (the default,
// each run drawing one). The counts are printed at the end; a failing run
// says how to replay it.
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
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
// How many of the worker's filesystem steps after an operation began a kill
// at a step may come: half the kills within the first kFewSteps (all of an
// operation on a small file, about 20 steps, most of them not reads or
// writes), the others within kMostSteps (about what a quarantine of the
// largest file takes, most of it reading and writing).
constexpr int kFewSteps = 40;
constexpr int kMostSteps = 600;
constexpr char kRecovered[] = "Recovered an interrupted quarantine or restore: ";

// Which kills a series draws.
enum class KillMode { kTimed, kSteps, kBoth };

constexpr const char* ModeName(KillMode mode) {
  switch (mode) {
    case KillMode::kTimed: return "timed";
    case KillMode::kSteps: return "steps";
    case KillMode::kBoth: return "both";
  }
  return "?";
}

// HALVERN_CRASH_MODE, "both" when unset; false for a value of no mode.
bool ModeFromEnvironment(KillMode& mode) {
  const char* text = std::getenv("HALVERN_CRASH_MODE");
  const std::string name = text != nullptr ? text : ModeName(KillMode::kBoth);
  for (const KillMode each : {KillMode::kTimed, KillMode::kSteps, KillMode::kBoth}) {
    if (name == ModeName(each)) {
      mode = each;
      return true;
    }
  }
  return false;
}

// One run's kill as drawn from the series' seed.
struct Kill {
  bool at_step = false;
  int operations = 0;  // the operation it lands in (or after)
  int delay_us = 0;    // timed: how long after that operation began
  int step = 0;        // at a step: which of the worker's steps since then
  uint32_t worker_seed = 0;
};

Kill DrawKill(std::mt19937& random, KillMode mode) {
  Kill kill;
  kill.at_step = mode == KillMode::kBoth ? random() % 2 == 0 : mode == KillMode::kSteps;
  kill.operations = std::uniform_int_distribution<int>(1, kMostOperations)(random);
  if (kill.at_step) {
    const int most = random() % 2 == 0 ? kFewSteps : kMostSteps;
    kill.step = std::uniform_int_distribution<int>(1, most)(random);
  } else if (random() % 2 != 0) {
    kill.delay_us = std::uniform_int_distribution<int>(1, kMostDelayUs)(random);
  }
  kill.worker_seed = static_cast<uint32_t>(random());
  return kill;
}

// What a failing run prints: how to run its series again up to it, and
// whether that lands the same kills.
std::string Replay(uint32_t seed, KillMode mode, int run, const Kill& kill) {
  std::ostringstream text;
  text << "run " << run << ", killed ";
  if (kill.at_step) {
    text << "before filesystem step " << kill.step << " after operation " << kill.operations
         << " began";
  } else {
    text << kill.delay_us << " us after operation " << kill.operations << " began";
  }
  text << "; replay: HALVERN_CRASH_SEED=" << seed << " HALVERN_CRASH_MODE=" << ModeName(mode)
       << " HALVERN_CRASH_RUNS=" << run << " " << HALVERN_CRASH_TEST
       << " --gtest_filter='*.AKillInside*'"
       << (mode == KillMode::kSteps
               ? " (every kill lands at the same step again)"
               : " (draws the same kills; the timed ones may land elsewhere in their operation)");
  return text.str();
}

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

// The files' states after a recovery.
struct FileStates {
  int at_path = 0;      // files only at their path
  int quarantined = 0;  // files only in the quarantine
  int both = 0;
  int unlisted_copies = 0;  // in the quarantine, listed by no row
};

// What the runs found and ended with, added up; the unlisted copies are
// those after the last run.
struct Tally {
  int runs = 0;
  Leftovers found;
  FileStates files;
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

  // A worker on the root, killed once it has begun `kill.operations`
  // operations and `kill.delay_us` later: where in the operation the kill
  // lands. Nothing waits on that time; whatever it is, what follows must
  // hold.
  void KillWorkerAfter(const Kill& kill) {
    crash::WorkerProcess worker(temp_.path(), kill.worker_seed);
    ASSERT_TRUE(worker.running()) << "cannot spawn " << HALVERN_CRASH_WORKER;
    const crash::WorkerProcess::Wait wait = worker.WaitForSignals(kill.operations);
    if (wait == crash::WorkerProcess::Wait::kSignalled && kill.delay_us > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(kill.delay_us));
    }
    std::string how;
    const bool killed = worker.Kill(how);
    ASSERT_NE(wait, crash::WorkerProcess::Wait::kSilent)
        << "the worker hangs after " << worker.signals() << " operations";
    ASSERT_TRUE(wait == crash::WorkerProcess::Wait::kSignalled && killed)
        << "the worker " << how << " after " << worker.signals() << " operations";
  }

  // A worker on the root that kills itself at `kill.step`: the test only
  // reads its signals until it has gone.
  void KillWorkerAtStep(const Kill& kill) {
    crash::WorkerProcess worker(temp_.path(), kill.worker_seed,
                                {std::to_string(kill.operations), std::to_string(kill.step)});
    ASSERT_TRUE(worker.running()) << "cannot spawn " << HALVERN_CRASH_WORKER;
    const crash::WorkerProcess::Wait wait =
        worker.WaitForSignals(std::numeric_limits<int>::max());
    std::string how;
    const bool killed = worker.Kill(how);
    ASSERT_NE(wait, crash::WorkerProcess::Wait::kSilent)
        << "the worker hangs after " << worker.signals() << " operations";
    ASSERT_TRUE(killed) << "the worker " << how << " after " << worker.signals() << " operations";
    ASSERT_GE(worker.signals(), kill.operations) << "the worker killed itself too early";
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
  void CheckFiles(FileStates& states) {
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
      states.at_path += at_path && copies[number] == 0 ? 1 : 0;
      states.quarantined += !at_path && copies[number] > 0 ? 1 : 0;
      states.both += at_path && copies[number] > 0 ? 1 : 0;
    }
    for (const std::string& name : QuarantineNames()) {
      states.unlisted_copies += listed.count(name) == 0 ? 1 : 0;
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

  // `runs` kills drawn from `seed`, each followed by the recovering start
  // and the checks, added to `tally`. Answers a line per run: what the kill
  // left, what the start said it recovered, and the files' states after it.
  std::vector<std::string> RunSeries(uint32_t seed, KillMode mode, int runs, Tally& tally) {
    std::vector<std::string> lines;
    std::mt19937 random(seed);
    for (int run = 1; run <= runs && !HasFailure(); ++run) {
      const Kill kill = DrawKill(random, mode);
      SCOPED_TRACE(Replay(seed, mode, run, kill));
      if (kill.at_step) {
        KillWorkerAtStep(kill);
      } else {
        KillWorkerAfter(kill);
      }
      if (HasFatalFailure()) break;
      const Leftovers found = CountLeftovers();
      Recover(found);
      FileStates states;
      if (!HasFatalFailure()) CheckFiles(states);
      if (!HasFatalFailure()) StopAndCheckStores();
      if (HasFatalFailure()) break;
      lines.push_back(RunLine(found, states));
      ++tally.runs;
      tally.found.quarantine_temporaries += found.quarantine_temporaries;
      tally.found.restore_temporaries += found.restore_temporaries;
      tally.found.finished_restores += found.finished_restores;
      tally.files.at_path += states.at_path;
      tally.files.quarantined += states.quarantined;
      tally.files.both += states.both;
      tally.files.unlisted_copies = states.unlisted_copies;
    }
    return lines;
  }

  // One run's line: its counts, and the recovery's own lines since it began.
  std::string RunLine(const Leftovers& found, const FileStates& states) const {
    std::ostringstream line;
    line << "found " << found.quarantine_temporaries << " quarantine temporaries, "
         << found.restore_temporaries << " restore temporaries, " << found.finished_restores
         << " marks of finished restores; recovery:";
    for (const LogLine& logged : log_.Lines()) {
      if (logged.text.rfind(kRecovered, 0) == 0) line << " " << logged.text;
    }
    line << "; files " << states.at_path << " at path, " << states.quarantined
         << " quarantined, " << states.both << " both, " << states.unlisted_copies
         << " unlisted copies";
    return line.str();
  }

  // The root as SetUp left it: the set at its paths, nothing else.
  void ResetRoot() {
    for (const fs::path& directory : {data_, quarantine_, downloads_}) fs::remove_all(directory);
    fs::create_directory(downloads_);
    for (int number = 0; number < kFileCount; ++number) {
      WriteFile(crash::FilePath(temp_.path(), number), contents_[number]);
    }
  }

  std::vector<std::string> contents_;
  LogCapture log_{[](HvOnLogEvent callback) { HvSetOnLogEvent(callback); }};
};

TEST_F(CrashRecoveryTest, AKillInsideAQuarantineOrRestoreLosesNoFileAndLeavesNoTemporary) {
  KillMode mode = KillMode::kBoth;
  ASSERT_TRUE(ModeFromEnvironment(mode))
      << "HALVERN_CRASH_MODE is not timed, steps or both: " << std::getenv("HALVERN_CRASH_MODE");
  const uint32_t seed = Seed();
  Tally tally;
  RunSeries(seed, mode, RunCount(), tally);
  std::cout << "crash runs " << tally.runs << " (seed " << seed << ", mode " << ModeName(mode)
            << "); found before recovery: " << tally.found.quarantine_temporaries
            << " temporaries in the quarantine, " << tally.found.restore_temporaries
            << " restore temporaries beside originals, " << tally.found.finished_restores
            << " marks of finished restores; files after recovery: " << tally.files.at_path
            << " at their path, " << tally.files.quarantined << " quarantined, "
            << tally.files.both << " both; copies no row lists at the end: "
            << tally.files.unlisted_copies << "\n";
}

// The same seed, on the same files, kills at the same steps and leaves the
// same for each recovery.
TEST_F(CrashRecoveryTest, KillsAtStepsReplayFromTheirSeed) {
  constexpr int kRuns = 6;
  const uint32_t seed = Seed();
  Tally tally;
  const std::vector<std::string> first = RunSeries(seed, KillMode::kSteps, kRuns, tally);
  ASSERT_FALSE(HasFailure());
  ResetRoot();
  const std::vector<std::string> second = RunSeries(seed, KillMode::kSteps, kRuns, tally);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(first, second) << "HALVERN_CRASH_SEED=" << seed;
}

}  // namespace
}  // namespace halvern::test
