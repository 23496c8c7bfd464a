// The list of quarantined files: the quarantine directory must be there,
// and the entries are the index's quarantined rows, in its order.
#include <errno.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "common/data_dir_names.h"
#include "common/result_codes.h"
#include "file_protection/restore_fixture.h"
#include "history/raw_database.h"
#include "platform/path.h"
#include "support/fault_file_system.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;
using platform::FileStep;
using Entries = std::vector<std::pair<fs::path, fs::path>>;

using QuarantineListTest = RestoreTest;

TEST_F(QuarantineListTest, WithoutAQuarantineDirectoryTheListAnswers11) {
  struct Case {
    std::string name;
    bool regular_file;       // a file where the directory should be
    int status_error;        // an errno for its status, or 0
  };
  const Case cases[] = {
      {"directory missing", false, 0},
      {"regular file in its place", true, 0},
      {"status not read", false, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so that each one starts with nothing at the quarantine
    // path.
    fs::remove_all(temp_ / "quarantine");
    if (c.regular_file) {
      fs::create_directories(config_.quarantine_dir.parent_path());
      WriteFile(config_.quarantine_dir, "not a directory");
    }
    // The directory is really there in this case, so only the injected EACCES can lead to the
    // error answer.
    if (c.status_error != 0) fs::create_directories(config_.quarantine_dir);
    FaultFileSystem faults;
    if (c.status_error != 0) faults.FailCall(FileStep::kStatus, 1, c.status_error);
    EXPECT_EQ(protection_->ListQuarantinedFiles(), (QuarantineList{kDirectoryError, {}}));
  }
}

TEST_F(QuarantineListTest, ListsTheIndexsQuarantinedRowsInItsOrder) {
  fs::create_directories(config_.quarantine_dir);
  // An existing directory with no quarantined rows is a success with an empty list, unlike a
  // missing directory.
  EXPECT_EQ(protection_->ListQuarantinedFiles(), (QuarantineList{kOk, {}}));

  const QuarantinedFile first = Quarantine("invoice.pdf", "one", 0640, "mail");
  const QuarantinedFile second = Quarantine("setup.exe", "two", 0640, "downloads");
  const QuarantinedFile removed = Quarantine("gone.doc", "three");
  // Only the file goes, its row stays: the list follows the index, not what is on the disk.
  fs::remove(removed.quarantined);                         // still listed
  WriteFile(config_.quarantine_dir / "by-hand.bin", "x");  // never listed
  // A row without quarantine information, which the list must leave out.
  AddRow(WriteTestFile("clean.txt", "indexed, never quarantined"));

  Entries expected;
  // The order is taken from the index itself, so the comparison below also fails on the right
  // entries in another order.
  const std::vector<indexer::FileRecord> rows = protection_->Index()->GetQuarantined().value();
  for (const indexer::FileRecord& row : rows) {
    expected.emplace_back(row.quarantine_info->original_path, row.path);
  }
  // Three files were quarantined; the stray file and the plain row add nothing. Without this
  // count, two equally short lists would pass as equal.
  ASSERT_EQ(expected.size(), 3u);
  const QuarantineList list = protection_->ListQuarantinedFiles();
  EXPECT_EQ(list.code, kOk);
  EXPECT_EQ(list.entries, expected);
  // Ties the index's rows to the paths the fixture reported, searching because their order need
  // not be that of quarantining.
  for (const QuarantinedFile* file : {&first, &second, &removed}) {
    EXPECT_NE(std::find(expected.begin(), expected.end(),
                        std::make_pair(file->original, file->quarantined)),
              expected.end())
        << file->original;
  }
}

TEST_F(QuarantineListTest, AnIndexThatCannotBeReadAnswers304) {
  // Without the directory the answer would be kDirectoryError, and the index's failure would not
  // show.
  fs::create_directories(config_.quarantine_dir);
  {
    // A second connection drops the table while the library's stores are open; the block closes it
    // before the list is asked for.
    RawDatabase raw(config_.settings.data_dir / kProtectedDirName / kIndexFileName);
    ASSERT_EQ(raw.Exec("DROP TABLE files"), 0);
  }
  EXPECT_EQ(protection_->ListQuarantinedFiles(), (QuarantineList{kQuarantineListFailed, {}}));
  // Closed stores give the same answer as an unreadable table, not an empty success.
  protection_->CloseStores();
  EXPECT_EQ(protection_->ListQuarantinedFiles(), (QuarantineList{kQuarantineListFailed, {}}));
}

}  // namespace
}  // namespace halvern::test
