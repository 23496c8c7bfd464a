// The host's delete and query of the scan history through the object: the
// filter text reaches the open history, and without one the answer is 104.
#include <cstdint>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "file_protection/file_protection_fixture.h"

namespace halvern::test {
namespace {

constexpr std::string_view kEverything =
    R"({"from_s":0,"to_s":9000000000,"file_name":"","where_from":"","scan_result":-2})";

ScanEntry EntryFor(const std::string& path, int32_t scan_result) {
  return ScanEntry{path, kWhereFrom, scan_result, 0, kApplication, "", 100};
}

using HistoryOperations = StoresTest;

TEST_F(HistoryOperations, TheFilterTextSelectsPagesAndDeletes) {
  ASSERT_EQ(protection_->History()->Insert(EntryFor("/a", 0)), kOk);
  ASSERT_EQ(protection_->History()->Insert(EntryFor("/b", 3)), kOk);
  const ScanHistoryPage page = protection_->DatabaseQuery(kEverything, 1, 1);
  EXPECT_EQ(page, (ScanHistoryPage{kOk, {EntryFor("/b", 3)}, 2, 2}));

  const std::string malicious =
      R"({"from_s":0,"to_s":9000000000,"file_name":"","where_from":"","scan_result":3})";
  EXPECT_EQ(protection_->DatabaseDelete(malicious), kOk);
  EXPECT_EQ(HistoryRows(), (std::vector<ScanEntry>{EntryFor("/a", 0)}));

  // No filter: nothing is read or deleted. The text is taken by its length.
  EXPECT_EQ(protection_->DatabaseDelete("{}"), kBadArgument);
  EXPECT_EQ(protection_->DatabaseDelete(kEverything.substr(0, kEverything.size() - 1)),
            kBadArgument);
  EXPECT_EQ(protection_->DatabaseQuery("[]", 10, 0), (ScanHistoryPage{kBadArgument, {}, 0, 0}));
  EXPECT_EQ(HistoryRows().size(), 1u);
}

TEST_F(HistoryOperations, WithoutAHistoryTheAnswerIs104) {
  protection_->CloseStores();
  EXPECT_FALSE(protection_->HasDatabase());
  EXPECT_EQ(protection_->DatabaseDelete(kEverything), kNoHistory);
  EXPECT_EQ(protection_->DatabaseQuery(kEverything, 10, 0),
            (ScanHistoryPage{kNoHistory, {}, 0, 0}));
}

}  // namespace
}  // namespace halvern::test
