#include "indexer/indexer.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "counting_storage.h"
#include "raw_database.h"
#include "record_printer.h"
#include "support/temp_dir.h"

namespace indexer {
namespace {

using halvern::test::TempDir;
using test::CountingStorage;
using test::RawDatabase;

FileRecord Record(std::string path, std::string where_from = "web") {
  return FileRecord{.path = std::move(path), .where_from = std::move(where_from)};
}

FileRecord Quarantined(std::string path, std::string original_path) {
  FileRecord record = Record(std::move(path));
  record.quarantine_info = QuarantineInfo{std::move(original_path)};
  return record;
}

class IndexerTest : public ::testing::Test {
 protected:
  std::string DbPath() const { return (dir_ / "index.db").string(); }

  // A front over a counting table on DbPath(); a second call replaces it,
  // as a restart would, with an empty cache.
  Indexer& Open(std::uint64_t capacity) { return OpenAt(DbPath(), capacity); }
  // The same on a database of its own, for a case of a table.
  Indexer& OpenFresh(std::uint64_t capacity) {
    return OpenAt((dir_ / ("case-" + std::to_string(++cases_) + ".db")).string(), capacity);
  }

  // Every path reads through the front exactly as the table holds it.
  void ExpectInStep(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      EXPECT_EQ(index_->Get(path), storage_->table().FindByPath(path)) << path;
    }
    EXPECT_EQ(index_->GetQuarantined(), storage_->table().FindQuarantined());
  }

  TempDir dir_;
  CountingStorage* storage_ = nullptr;  // owned by index_
  std::unique_ptr<Indexer> index_;

 private:
  Indexer& OpenAt(const std::string& db_path, std::uint64_t capacity) {
    index_.reset();
    auto storage = std::make_unique<CountingStorage>(db_path);
    storage_ = storage.get();
    index_ = std::make_unique<Indexer>(std::move(storage), capacity);
    return *index_;
  }

  int cases_ = 0;
};

// Each change in turn, at capacities from none to all, with the front and
// the table compared after every step.
TEST_F(IndexerTest, CacheAndTableAgreeAfterEveryOperation) {
  using Step = std::pair<std::function<bool(Indexer&)>, bool>;
  FileRecord negative = Record("/c");
  negative.scan_result = ScanResultInfo{0, -1};
  const std::vector<Step> steps = {
      {[](Indexer& x) { return x.Add(Record("/a")); }, true},
      {[](Indexer& x) { return x.Add(Record("/b", "usb")); }, true},
      {[](Indexer& x) { return x.Add(Record("/a", "other")); }, false},
      {[](Indexer& x) { return x.Get("/a").has_value(); }, true},
      {[](Indexer& x) {
         return x.Update("/a", FileRecordUpdate{.sha256 = "h1", .scan_result = ScanResultInfo{0, 100}});
       },
       true},
      {[](Indexer& x) { return x.Quarantine("/q/a", "/a"); }, true},
      {[](Indexer& x) { return x.Update("/q/a", FileRecordUpdate{.where_from = "mail"}); }, true},
      {[](Indexer& x) { return x.Get("/b").has_value(); }, true},
      {[](Indexer& x) { return x.Quarantine("/q/b", "/b"); }, true},
      {[](Indexer& x) { return x.Unquarantine("/q/a"); }, true},
      {[](Indexer& x) { return x.Update("/a", FileRecordUpdate{.path = "/a2"}); }, true},
      {[](Indexer& x) { return x.Unquarantine("/a2"); }, false},
      {[](Indexer& x) { return x.Unquarantine("/q/b"); }, true},
      {[](Indexer& x) { return x.Delete("/b"); }, true},
      {[](Indexer& x) { return x.Delete("/b"); }, false},
      {[](Indexer& x) { return x.Add(Record("/b", "again")); }, true},
      {[&](Indexer& x) { return x.Add(negative); }, false},
      {[](Indexer& x) { return x.Update("/a2", FileRecordUpdate{}); }, false},
      {[](Indexer& x) { return x.Quarantine("/q/a", "/a2"); }, true},
      {[](Indexer& x) { return x.Add(Record("/a2", "newcomer")); }, true},
      {[](Indexer& x) { return x.Unquarantine("/q/a"); }, false},
      {[](Indexer& x) { return x.Delete("/q/a"); }, true},
      {[](Indexer& x) { return x.Get("/q/a").has_value(); }, false},
  };
  const std::vector<std::string> paths = {"/a", "/b", "/c", "/a2", "/q/a", "/q/b"};
  for (const std::uint64_t capacity : {0, 1, 3, 50}) {
    SCOPED_TRACE(::testing::Message() << "capacity " << capacity);
    OpenFresh(capacity);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "step " << i);
      EXPECT_EQ(steps[i].first(*index_), steps[i].second);
      ExpectInStep(paths);
    }
  }
}

TEST_F(IndexerTest, GetReadsTheTableOnlyForWhatIsNotCached) {
  ASSERT_TRUE(Open(50).Add(Record("/a")));
  EXPECT_EQ(index_->Get("/a"), Record("/a"));
  EXPECT_EQ(storage_->reads(), 0);

  Open(50);  // a restart: the rows stay, the cache starts empty
  EXPECT_EQ(index_->Get("/a"), Record("/a"));
  EXPECT_EQ(index_->Get("/a"), Record("/a"));
  EXPECT_EQ(storage_->reads(), 1);

  // What is not indexed is not cached either.
  EXPECT_EQ(index_->Get("/none"), std::nullopt);
  EXPECT_EQ(index_->Get("/none"), std::nullopt);
  EXPECT_EQ(storage_->reads(), 3);
}

TEST_F(IndexerTest, WithCapacityZeroEveryAnswerComesFromTheTable) {
  Indexer& index = Open(0);
  ASSERT_TRUE(index.Add(Record("/a")));
  EXPECT_EQ(index.Get("/a"), Record("/a"));
  EXPECT_EQ(index.Get("/a"), Record("/a"));
  EXPECT_EQ(storage_->reads(), 2);
  // Quarantine and Update read their row back.
  ASSERT_TRUE(index.Quarantine("/q/a", "/a"));
  EXPECT_EQ(storage_->reads(), 3);
  ASSERT_TRUE(index.Update("/q/a", FileRecordUpdate{.sha256 = "h"}));
  EXPECT_EQ(storage_->reads(), 4);
  FileRecord expected = Quarantined("/q/a", "/a");
  expected.sha256 = "h";
  EXPECT_EQ(index.Get("/q/a"), expected);
}

TEST_F(IndexerTest, GetHandsOutACopy) {
  Indexer& index = Open(50);
  ASSERT_TRUE(index.Add(Record("/a")));
  auto copy = index.Get("/a");
  ASSERT_TRUE(copy.has_value());
  copy->where_from = "changed";
  copy->sha256 = "changed";
  EXPECT_EQ(index.Get("/a"), Record("/a"));
  EXPECT_EQ(storage_->table().FindByPath("/a"), Record("/a"));
}

// After a refusal the cached record is still the one answered, without a
// read, and the table holds what it held.
TEST_F(IndexerTest, RefusedChangesLeaveTheCacheUntouched) {
  Indexer& index = Open(50);
  const FileRecord a{"/a", "web", "h", ScanResultInfo{1, 5}, std::nullopt};
  ASSERT_TRUE(index.Add(a));
  ASSERT_TRUE(index.Add(Record("/b")));
  FileRecord negative = Record("/n");
  negative.scan_result = ScanResultInfo{0, -1};

  const std::vector<std::pair<std::string, std::function<bool()>>> refusals = {
      {"add of an indexed path", [&] { return index.Add(Record("/a", "other")); }},
      {"update to a negative time",
       [&] { return index.Update("/a", FileRecordUpdate{.scan_result = ScanResultInfo{2, -1}}); }},
      {"update with no field", [&] { return index.Update("/a", FileRecordUpdate{}); }},
      {"update to a taken path",
       [&] { return index.Update("/a", FileRecordUpdate{.path = "/b", .sha256 = "x"}); }},
      {"quarantine to a taken path", [&] { return index.Quarantine("/b", "/a"); }},
      {"unquarantine of a file not quarantined", [&] { return index.Unquarantine("/a"); }},
      {"delete of a path not indexed", [&] { return index.Delete("/none"); }},
  };
  for (const auto& [name, refusal] : refusals) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(refusal());
    EXPECT_EQ(index.Get("/a"), a);
    EXPECT_EQ(index.Get("/b"), Record("/b"));
    EXPECT_EQ(storage_->reads(), 0);
    EXPECT_EQ(storage_->table().FindByPath("/a"), a);
  }
  // A refused record is not cached.
  EXPECT_FALSE(index.Add(negative));
  EXPECT_EQ(index.Get("/n"), std::nullopt);
  EXPECT_EQ(storage_->reads(), 1);
}

// A record moves to its new key in memory when cached, and is read back
// under its new path when not.
TEST_F(IndexerTest, ChangesFollowTheRecordToItsNewPath) {
  struct Case {
    const char* name;
    std::function<bool(Indexer&)> change;
    std::string new_path;
    FileRecord expected;
    int read_backs;  // when the record is not cached
  };
  FileRecord updated = Record("/b");
  updated.sha256 = "h";
  const std::vector<Case> cases = {
      {"quarantine", [](Indexer& x) { return x.Quarantine("/q/a", "/a"); }, "/q/a",
       Quarantined("/q/a", "/a"), 1},
      {"update of the path",
       [](Indexer& x) { return x.Update("/a", FileRecordUpdate{.path = "/b", .sha256 = "h"}); },
       "/b", updated, 1},
      {"unquarantine", [](Indexer& x) { return x.Unquarantine("/a"); }, "/o", Record("/o"), 0},
  };
  for (const Case& c : cases) {
    for (const bool cached : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.name << (cached ? ", cached" : ", not cached"));
      OpenFresh(1);
      // "/a" is quarantined from "/o" only for the unquarantine case.
      ASSERT_TRUE(index_->Add(c.new_path == "/o" ? Quarantined("/a", "/o") : Record("/a")));
      if (!cached) {
        ASSERT_TRUE(index_->Add(Record("/other")));  // evicts "/a"
      }

      EXPECT_TRUE(c.change(*index_));
      EXPECT_EQ(storage_->reads(), cached ? 0 : c.read_backs);
      EXPECT_EQ(index_->Get(c.new_path), c.expected);
      // Cached now in both cases, or read once more after an unquarantine
      // that could not know the new path.
      EXPECT_EQ(storage_->reads(), cached ? 0 : 1);
      EXPECT_EQ(index_->Get("/a"), std::nullopt);
      EXPECT_EQ(storage_->table().FindByPath(c.new_path), c.expected);
    }
  }
}

// The table took the change, but the row could not be read back: the answer
// is false and neither path stays cached.
TEST_F(IndexerTest, AFailedReadBackAnswersFalseAndCachesNeitherPath) {
  const std::vector<std::pair<const char*, std::function<bool(Indexer&)>>> changes = {
      {"quarantine", [](Indexer& x) { return x.Quarantine("/new", "/a"); }},
      {"update", [](Indexer& x) { return x.Update("/a", FileRecordUpdate{.path = "/new"}); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    OpenFresh(2);
    ASSERT_TRUE(index_->Add(Record("/a")));
    ASSERT_TRUE(index_->Add(Record("/other1")));
    ASSERT_TRUE(index_->Add(Record("/other2")));  // evicts "/a"

    storage_->set_fail_reads(true);
    EXPECT_FALSE(change(*index_));
    storage_->set_fail_reads(false);
    ASSERT_TRUE(storage_->table().FindByPath("/new").has_value());
    const int reads = storage_->reads();
    EXPECT_TRUE(index_->Get("/new").has_value());
    EXPECT_EQ(index_->Get("/a"), std::nullopt);
    EXPECT_EQ(storage_->reads(), reads + 2);
  }
}

TEST_F(IndexerTest, GetQuarantinedAlwaysReadsTheTable) {
  Indexer& index = Open(50);
  EXPECT_EQ(index.GetQuarantined(), std::vector<FileRecord>{});
  ASSERT_TRUE(index.Add(Record("/a")));
  ASSERT_TRUE(index.Add(Record("/b")));
  ASSERT_TRUE(index.Quarantine("/q/b", "/b"));
  // Another writer quarantines "/a" behind the cache's back.
  RawDatabase(DbPath()).Exec(
      "UPDATE files SET quarantine_info_original_path = '/orig' WHERE path = '/a'");
  EXPECT_EQ(index.GetQuarantined(),
            (std::vector<FileRecord>{Quarantined("/a", "/orig"), Quarantined("/q/b", "/b")}));
  EXPECT_EQ(index.Get("/a"), Record("/a"));  // the cache did not see it
}

TEST(IndexerOnDisk, RowsOutliveTheFrontAndOpenFailuresPassThrough) {
  TempDir dir;
  const std::string db_path = (dir / "index.db").string();
  const FileRecord record{"/a", "web", "h", ScanResultInfo{3, 7}, QuarantineInfo{"/o"}};
  { ASSERT_TRUE(Indexer(db_path, 50).Add(record)); }
  EXPECT_EQ(Indexer(db_path, 50).Get("/a"), record);

  halvern::test::WriteFile(dir / "junk.db", std::string(4096, 'j'));
  EXPECT_THROW(
      {
        try {
          Indexer((dir / "junk.db").string(), 50);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Failed to create the database table: file is not a database");
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
}  // namespace indexer
