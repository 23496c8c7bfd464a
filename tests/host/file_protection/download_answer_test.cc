// The host's answer to a reported file: only "skip" lets it pass unscanned;
// every other value the host writes, also one outside HvDownloadAction, has
// it scanned.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_protection/host_fixture.h"
#include "halvern.h"

namespace halvern::test {
namespace {

int32_t answer = 0;

// Writes the integer itself, as a C host may.
void AnswerDownload(HvFile /*file*/, HvDownloadAction* action) {
  std::memcpy(action, &answer, sizeof answer);
}

using DownloadAnswer = FileProtectionHostTest;

TEST_F(DownloadAnswer, EveryAnswerButSkipHasTheFileScanned) {
  ASSERT_NO_FATAL_FAILURE(StartFromNothing());
  ASSERT_EQ(HvSetOnFileDownloadedEvent(AnswerDownload), HV_OK);
  struct Case {
    int32_t answer;
    bool scanned;
  } const cases[] = {{0, false}, {1, true}, {2, true}, {7, true}, {-1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answer = c.answer;
    const std::string path = WriteDownload("file-" + std::to_string(c.answer), "hello");
    EXPECT_EQ(Report(path), 2);
    const std::vector<std::string> scanned = {"scan_start", "scan_end"};
    EXPECT_EQ(HostEvents::Kinds(path), c.scanned ? scanned : std::vector<std::string>());
    bool hashed = false;
    for (const IndexRow& row : IndexRows()) hashed |= row.path == path && row.sha256.has_value();
    EXPECT_EQ(hashed, c.scanned);
  }
}

}  // namespace
}  // namespace halvern::test
