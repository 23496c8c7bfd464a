// Shared pieces of the history tests: a store on a fresh file, entries and
// filters built in one line, and the names a page holds.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/scan_history.h"
#include "support/temp_dir.h"

namespace halvern::test {

inline ScanEntry Entry(std::string file_name, int64_t timestamp_s, int32_t scan_result = 0,
                       std::string where_from = "web", int32_t action = 0) {
  ScanEntry entry;
  entry.file_name = std::move(file_name);
  entry.where_from = std::move(where_from);
  entry.scan_result = scan_result;
  entry.action = action;
  entry.application = "/usr/bin/app";
  entry.details = "details";
  entry.timestamp_s = timestamp_s;
  return entry;
}

// Every row the store can hold.
inline ScanFilter AllRows() {
  return ScanFilter{0, std::numeric_limits<int64_t>::max(), "", "", ScanFilter::kAnyScanResult};
}

inline std::vector<std::string> FileNames(const ScanHistoryPage& page) {
  std::vector<std::string> names;
  for (const ScanEntry& entry : page.records) names.push_back(entry.file_name);
  return names;
}

// A store on "file_protection.db" in a directory of its own.
class HistoryTest : public ::testing::Test {
 protected:
  boost::filesystem::path DatabasePath() const { return dir_ / "file_protection.db"; }

  void InsertAll(const std::vector<ScanEntry>& entries) {
    for (const ScanEntry& entry : entries) ASSERT_EQ(history_.Insert(entry), 0) << entry.file_name;
  }

  int32_t RowCount() { return history_.Count(AllRows()).count; }

  TempDir dir_;
  ScanHistory history_{DatabasePath()};
};

}  // namespace halvern::test
