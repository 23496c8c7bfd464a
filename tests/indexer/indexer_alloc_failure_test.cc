// An allocation that fails inside an operation of the index front, after the
// table has changed, leaves no cached record that differs from its row. Each
// allocation of each operation is made to fail in turn.
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "counting_storage.h"
#include "indexer/indexer.h"
#include "record_printer.h"
#include "support/counting_new.h"
#include "support/temp_dir.h"

namespace indexer {
namespace {

using halvern::test::AllocationFailed;
using halvern::test::FailNthAllocation;
using test::CountingStorage;

constexpr std::uint64_t kCapacity = 50;

// The paths any case touches: the record's own, where it moves, and the
// quarantine path.
const std::vector<std::string> kPaths = {"/a", "/moved", "/q/a"};

FileRecord Scanned(std::string path) {
  return FileRecord{.path = std::move(path), .where_from = "web", .sha256 = "old",
                    .scan_result = ScanResultInfo{0, 10}};
}

struct Case {
  const char* name;
  // The records in the table (and cached) before the operation.
  std::vector<FileRecord> before;
  std::function<bool(Indexer&)> operation;
};

std::vector<Case> Cases() {
  FileRecord quarantined = Scanned("/q/a");
  quarantined.quarantine_info = QuarantineInfo{"/a"};
  return {
      {"update of the hash", {Scanned("/a")},
       [](Indexer& x) { return x.Update("/a", FileRecordUpdate{.sha256 = "new"}); }},
      {"update of the path", {Scanned("/a")},
       [](Indexer& x) { return x.Update("/a", FileRecordUpdate{.path = "/moved"}); }},
      {"quarantine", {Scanned("/a")}, [](Indexer& x) { return x.Quarantine("/q/a", "/a"); }},
      {"unquarantine", {quarantined}, [](Indexer& x) { return x.Unquarantine("/q/a"); }},
      {"add", {}, [](Indexer& x) { return x.Add(Scanned("/a")); }},
      {"delete", {Scanned("/a")}, [](Indexer& x) { return x.Delete("/a"); }},
  };
}

TEST(IndexerAllocationFailure, NoCachedRecordDiffersFromItsRowAfterAFailure) {
  halvern::test::TempDir dir;
  int databases = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    bool completed = false;
    for (std::size_t nth = 1; !completed; ++nth) {
      SCOPED_TRACE(nth);
      auto owned = std::make_unique<CountingStorage>(
          (dir / ("index-" + std::to_string(++databases) + ".db")).string());
      CountingStorage& storage = *owned;
      Indexer index(std::move(owned), kCapacity);
      for (const FileRecord& record : c.before) {
        ASSERT_TRUE(index.Add(record));
        ASSERT_TRUE(index.Get(record.path));  // cached, and counted as used
      }
      FailNthAllocation(nth);
      try {
        c.operation(index);
      } catch (const std::bad_alloc&) {
      }
      FailNthAllocation(0);
      completed = !AllocationFailed();
      for (const std::string& path : kPaths) {
        EXPECT_EQ(index.Get(path), storage.table().FindByPath(path)) << path;
      }
      ASSERT_LT(nth, 1000u) << "the operation never completed";
    }
  }
}

}  // namespace
}  // namespace indexer
