// Deleting a blocked file, and quarantining it as a disarmed copy.
#include <string>

#include "common/log.h"
#include "common/no_throw.h"
#include "file_protection/actions.h"
#include "file_protection/disarm_copy.h"
#include "file_protection/file_protection.h"
#include "file_protection/temporary_copy.h"
#include "file_protection/uuid.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace halvern {
namespace {

namespace fs = boost::filesystem;

constexpr int32_t kNothingDone = static_cast<int32_t>(Action::None);
constexpr int32_t kDeleted = static_cast<int32_t>(Action::Delete);
constexpr int32_t kQuarantined = static_cast<int32_t>(Action::Quarantine);

}  // namespace

int32_t FileProtection::DeleteFile(const fs::path& path) noexcept {
  return NoThrow<int32_t>(kNothingDone, [&] {
    const std::shared_ptr<indexer::Indexer> index = index_.Load();
    return index ? DeleteFile(*index, path) : kNothingDone;
  });
}

int32_t FileProtection::QuarantineFile(const fs::path& path) noexcept {
  return NoThrow<int32_t>(kNothingDone, [&] {
    const std::shared_ptr<indexer::Indexer> index = index_.Load();
    return index ? QuarantineFile(*index, path) : kNothingDone;
  });
}

// The row goes first; a file that is not indexed is not touched.
int32_t FileProtection::DeleteFile(indexer::Indexer& index, const fs::path& path) {
  if (!index.Delete(platform::PathToUtf8(path))) {
    LogError("Failed to delete a file in indexer");
    return kNothingDone;
  }
  bool removed = false;
  platform::FileSystem& files = platform::ActiveFileSystem();
  if (const boost::system::error_code error = files.RemoveFile(path, removed)) {
    LogError("Failed to delete file: " + error.message());
    return kNothingDone;
  }
  if (!removed) {
    LogError("File does not exist");
    return kNothingDone;
  }
  return kDeleted;
}

// The order is fixed so that the file always exists in one of its two forms:
// the copy is complete under its final name and on stable storage before
// the index is told, and the row has moved before the file is removed. A
// failed flush of the directory is undone like a failed rename: after a
// power loss the rename might be gone while the removal of the file stays.
// Throws what GenerateUuid throws, before anything is written.
int32_t FileProtection::QuarantineFile(indexer::Indexer& index, const fs::path& path) {
  platform::FileSystem& files = platform::ActiveFileSystem();
  const fs::path& directory = config_.quarantine_dir;
  if (const boost::system::error_code error = files.CreateDirectories(directory)) {
    LogError("Failed to create quarantine directory: " + error.message());
    return kNothingDone;
  }
  const std::string id = GenerateUuid();
  const fs::path temporary = TemporaryCopyPath(directory, id);
  if (!DisarmCopy(path, temporary)) {
    LogError("Failed to disarm file");
    RemoveQuietly(files, temporary);
    return kNothingDone;
  }
  const fs::path quarantined =
      directory / platform::Utf8ToPath(platform::PathToUtf8(path.filename()) + "-" + id);
  if (files.Rename(temporary, quarantined)) {
    RemoveQuietly(files, temporary);
    return kNothingDone;
  }
  if (files.SyncDirectory(directory)) {
    RemoveQuietly(files, quarantined);
    return kNothingDone;
  }
  if (!index.Quarantine(platform::PathToUtf8(quarantined), platform::PathToUtf8(path))) {
    LogError("Failed to quarantine a file in indexer");
    RemoveQuietly(files, quarantined);
    return kNothingDone;
  }
  bool removed = false;
  if (const boost::system::error_code error = files.RemoveFile(path, removed)) {
    LogError("Failed to delete the original file after quarantine: " + error.message());
  }
  return kQuarantined;
}

}  // namespace halvern
