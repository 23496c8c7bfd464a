/*
 * Puts files into quarantine through the protection object itself and checks what a restore left
 * behind. Quarantine runs first: the record it returns, with the quarantined path and row read
 * back from the index, is what the state checks later compare against disk and index.
 */
#include "file_protection/restore_fixture.h"

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "platform/path.h"

namespace halvern::test {

namespace fs = boost::filesystem;

QuarantinedFile RestoreTest::Quarantine(const std::string& name, const std::string& content,
                                        mode_t mode, const std::string& folder, bool given_away) {
  QuarantinedFile file;
  file.original = WriteTestFile(name, content, folder);
  file.content = content;
  if (given_away) {
    EXPECT_EQ(::chown(file.original.c_str(), kOtherOwner, kOtherGroup), 0);
  }
  // Set after the owner, since chown may clear set-ID bits.
  EXPECT_EQ(::chmod(file.original.c_str(), mode), 0);
  AddRow(file.original);
  EXPECT_TRUE(protection_->Index()->Update(
      platform::PathToUtf8(file.original),
      indexer::FileRecordUpdate{std::nullopt, std::nullopt, "cafe", {{3, 77}}}));
  EXPECT_EQ(protection_->QuarantineFile(file.original, IdentityOf(file.original)), 2);
  const std::vector<indexer::FileRecord> rows = protection_->Index()->GetQuarantined().value();
  // The quarantined name is not known here, so the row is found by its original path.
  for (const indexer::FileRecord& row : rows) {
    if (row.quarantine_info->original_path == platform::PathToUtf8(file.original)) {
      file.quarantined = row.path;
      file.row = row;
    }
  }
  // Not fatal: a failure is recorded, and the caller still gets a file with an empty quarantined
  // path.
  EXPECT_FALSE(file.quarantined.empty()) << "not quarantined: " << file.original;
  return file;
}

int32_t RestoreTest::Restore(const fs::path& quarantined) {
  return protection_->UnquarantineFile(platform::PathToUtf8(quarantined));
}

bool RestoreTest::StillQuarantined(const QuarantinedFile& file) {
  return fs::is_regular_file(file.quarantined) &&
         ReadFile(file.quarantined) == Disarmed(file.content) && Row(file.quarantined) == file.row;
}

bool RestoreTest::NothingAt(const fs::path& path) {
  boost::system::error_code error;
  // The link itself is examined, so a dangling link counts as something there.
  return !fs::exists(fs::symlink_status(path, error)) && !Row(path);
}

fs::path RestoreTest::MarkOf(const QuarantinedFile& file) {
  const std::string name = file.quarantined.filename().string();
  // The name needs at least 36 characters, or substr throws; of 40, the last 36 are kept.
  return file.quarantined.parent_path() / (".quarantine-temp-" + name.substr(name.size() - 36));
}

std::vector<std::string> RestoreTest::TemporaryNames(const fs::path& directory) {
  std::vector<std::string> names;
  boost::system::error_code error;
  // A directory that cannot be read gives an empty list, not a failure.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(".quarantine-temp-", 0) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace halvern::test
