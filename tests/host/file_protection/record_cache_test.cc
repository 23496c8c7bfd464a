// The file index keeps 50 records in its cache. A quarantined file's record
// enters the cache anew under its quarantined path, with the lowest use
// count, so it is the first to go once 49 other files have taken the road
// through a smaller cache. Kept, it is restored from the cache while the
// table cannot be read (another connection holds "index.db" exclusively);
// read from the table, it would be missing.
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "file_protection/host_fixture.h"
#include "file_protection/index_lock.h"
#include "halvern.h"

namespace halvern::test {
namespace {

constexpr int kCacheCapacity = 50;

using RecordCache = FileProtectionHostTest;

TEST_F(RecordCache, AQuarantinedFileIsStillCachedAfterFortyNineOthers) {
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  const std::string eicar = WriteDownload("eicar.com", kEicar);
  ASSERT_EQ(Report(eicar), 1);
  ReportDone(eicar);  // the host answered quarantine
  const nlohmann::json list = TakeJson(HvListQuarantinedFiles());
  ASSERT_EQ(list["data"].size(), 1u);
  const std::string quarantined = list["data"][0]["quarantined"];
  for (int i = 1; i < kCacheCapacity; ++i) {
    ASSERT_EQ(Report(WriteDownload("clean-" + std::to_string(i), "hello")), 2);
  }
  const IndexLock lock((data_ / "protected" / "index.db").string());
  EXPECT_EQ(HvUnquarantineFile(quarantined.data(), quarantined.size()), HV_OK);
  EXPECT_EQ(ReadFile(eicar), kEicar);
}

}  // namespace
}  // namespace halvern::test
