#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "indexer/indexer.h"
#include "indexer/sqlite_storage.h"
#include "record_printer.h"
#include "support/temp_dir.h"

namespace indexer {
namespace {

constexpr int kThreads = 6;
constexpr int kFilesPerThread = 40;

std::string PathOf(int thread, int file) {
  return "/t" + std::to_string(thread) + "/f" + std::to_string(file);
}
std::string QuarantinePathOf(int thread, int file) { return "/q" + PathOf(thread, file); }

// Each file's fate by its number: deleted, left in quarantine, or restored.
bool Deleted(int file) { return file % 3 == 0; }
bool LeftQuarantined(int file) { return file % 3 == 1; }

FileRecord Scanned(std::string path, int file) {
  return FileRecord{std::move(path), "web", "hash" + std::to_string(file),
                    ScanResultInfo{file % 4, 1000 + file}, std::nullopt};
}

// One thread's files, through their whole life, while it also reads the
// files of its neighbour, whatever state they are in.
void Work(Indexer& index, int thread) {
  for (int file = 0; file < kFilesPerThread; ++file) {
    const std::string path = PathOf(thread, file);
    const std::string quarantine_path = QuarantinePathOf(thread, file);
    EXPECT_TRUE(index.Add(FileRecord{.path = path, .where_from = "web"}));
    EXPECT_TRUE(index.Update(path, FileRecordUpdate{.sha256 = "hash" + std::to_string(file),
                                                    .scan_result = Scanned(path, file).scan_result}));
    EXPECT_EQ(index.Get(path), Scanned(path, file));
    EXPECT_TRUE(index.Quarantine(quarantine_path, path));
    const auto quarantined = index.Get(quarantine_path);
    EXPECT_TRUE(quarantined && quarantined->quarantine_info == QuarantineInfo{path});
    if (!LeftQuarantined(file)) {
      EXPECT_TRUE(index.Unquarantine(quarantine_path));
    }
    if (Deleted(file)) {
      EXPECT_TRUE(index.Delete(path));
    }

    const int neighbour = (thread + 1) % kThreads;
    index.Get(PathOf(neighbour, file));
    index.Get(QuarantinePathOf(neighbour, file));
    if (file % 5 == 0) {
      EXPECT_TRUE(index.GetQuarantined().has_value());
    }
  }
}

std::vector<FileRecord> SortedByPath(std::vector<FileRecord> records) {
  std::sort(records.begin(), records.end(),
            [](const FileRecord& a, const FileRecord& b) { return a.path < b.path; });
  return records;
}

TEST(IndexerConcurrency, ThreadsSharingOneFrontLeaveReadsAndTableInStep) {
  halvern::test::TempDir dir;
  const std::string db_path = (dir / "index.db").string();
  // A small cache, so that evictions and read-backs race with hits.
  Indexer index(db_path, 8);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(Work, std::ref(index), t);
  for (std::thread& t : threads) t.join();

  SQLite table(db_path);
  std::vector<FileRecord> expected_quarantined;
  for (int t = 0; t < kThreads; ++t) {
    for (int file = 0; file < kFilesPerThread; ++file) {
      const std::string path = PathOf(t, file);
      const std::string quarantine_path = QuarantinePathOf(t, file);
      std::optional<FileRecord> at_path;
      std::optional<FileRecord> at_quarantine_path;
      if (LeftQuarantined(file)) {
        at_quarantine_path = Scanned(quarantine_path, file);
        at_quarantine_path->quarantine_info = QuarantineInfo{path};
        expected_quarantined.push_back(*at_quarantine_path);
      } else if (!Deleted(file)) {
        at_path = Scanned(path, file);
      }
      EXPECT_EQ(table.FindByPath(path), at_path);
      EXPECT_EQ(index.Get(path), at_path);
      EXPECT_EQ(table.FindByPath(quarantine_path), at_quarantine_path);
      EXPECT_EQ(index.Get(quarantine_path), at_quarantine_path);
    }
  }
  const auto quarantined = index.GetQuarantined();
  ASSERT_TRUE(quarantined.has_value());
  EXPECT_EQ(SortedByPath(*quarantined), SortedByPath(expected_quarantined));
}

// A restore moves its row back over whatever row the original path has,
// while events of the file just put back delete and add rows at that path
// as fast as they can: the move is never refused for a row added between
// the removal and the move.
TEST(IndexerConcurrency, AnUnquarantineOverTheOriginalPathIsNeverRefusedForARowAddedMeanwhile) {
  halvern::test::TempDir dir;
  Indexer index((dir / "index.db").string(), 8);
  const std::string path = "/downloads/file.exe";
  const std::string quarantine_path = "/quarantine/file.exe-1";
  constexpr int kRounds = 100;
  int refused = 0;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(index.Add(Scanned(path, round)));
    ASSERT_TRUE(index.Quarantine(quarantine_path, path));
    std::atomic<bool> stop{false};
    std::atomic<int> added{0};
    std::thread events([&] {
      while (!stop) {
        index.Delete(path);
        if (index.Add(FileRecord{.path = path, .where_from = "web"})) ++added;
      }
    });
    while (added == 0) std::this_thread::yield();
    if (!index.Unquarantine(quarantine_path, path)) ++refused;
    stop = true;
    events.join();
    index.Delete(path);
    index.Delete(quarantine_path);
  }
  EXPECT_EQ(refused, 0) << "of " << kRounds;
}

}  // namespace
}  // namespace indexer
