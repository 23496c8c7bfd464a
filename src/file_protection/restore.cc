// Restoring a quarantined file: its disarmed copy is written back beside the
// original path, moved into place without replacing anything, made durable,
// and only then is the quarantined copy removed and the row moved back.
#include <memory>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/no_throw.h"
#include "common/result_codes.h"
#include "file_protection/disarm_copy.h"
#include "file_protection/file_protection.h"
#include "file_protection/temporary_copy.h"
#include "file_protection/uuid.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace halvern {
namespace {

namespace fs = boost::filesystem;
using platform::FileSystem;

constexpr char kQuarantinedMissingText[] = "Quarantined file does not exist";

// Whether anything, a dangling link included, is at `path`; nothing when
// its status cannot be read, which each caller counts as its failing case.
std::optional<bool> Occupied(FileSystem& files, const fs::path& path) {
  platform::FileType type = platform::FileType::kNone;
  if (files.LinkStatus(path, type)) return std::nullopt;
  return type != platform::FileType::kNone;
}

// Writes the restored file under a temporary name beside `original`, then
// moves it there. The move never replaces: a file that appeared at
// `original` since it was checked stays, and the restore answers 305. On
// every failure the temporary copy goes again. Throws what GenerateUuid
// throws, before anything is written.
int32_t WriteBack(FileSystem& files, const fs::path& quarantined, const fs::path& original) {
  const fs::path temporary = TemporaryCopyPath(original.parent_path(), GenerateUuid());
  if (!DisarmCopy(quarantined, temporary)) {
    LogError("Failed to restore file");
    RemoveQuietly(files, temporary);
    return kRestoreFailed;
  }
  if (files.RenameNoReplace(temporary, original)) {
    RemoveQuietly(files, temporary);
    return kRestoreFailed;
  }
  return kOk;
}

// Durable before destructive: the quarantined copy goes only once the
// restored file's name is on stable storage. Otherwise the copy stays, as
// when its removal fails; the restore stands either way.
void RemoveQuarantinedCopy(FileSystem& files, const fs::path& quarantined,
                           const fs::path& original) {
  constexpr char kNotRemoved[] = "Failed to delete the quarantined file after unquarantine: ";
  if (const boost::system::error_code error = files.SyncDirectory(original.parent_path())) {
    LogError(kNotRemoved + error.message());
    return;
  }
  bool removed = false;
  if (const boost::system::error_code error = files.RemoveFile(quarantined, removed)) {
    LogError(kNotRemoved + error.message());
  }
}

}  // namespace

int32_t FileProtection::UnquarantineFile(std::string_view quarantine_path) noexcept {
  return NoThrow<int32_t>(kRestoreFailed, [&]() -> int32_t {
    const std::shared_ptr<indexer::Indexer> index = index_.Load();
    if (!index) {
      LogError(kQuarantinedMissingText);
      return kQuarantinedMissing;
    }
    return Restore(*index, quarantine_path);
  });
}

int32_t FileProtection::Restore(indexer::Indexer& index, std::string_view quarantine_path) {
  FileSystem& files = platform::ActiveFileSystem();
  const fs::path quarantined = platform::Utf8ToPath(quarantine_path);
  const std::optional<indexer::FileRecord> record = index.Get(quarantine_path);
  if (!Occupied(files, quarantined).value_or(false) || !record || !record->quarantine_info) {
    LogError(kQuarantinedMissingText);
    return kQuarantinedMissing;
  }
  const std::string& original_text = record->quarantine_info->original_path;
  const fs::path original = platform::Utf8ToPath(original_text);
  if (Occupied(files, original).value_or(true)) {
    LogError("Original file exists");
    return kOriginalExists;
  }
  if (const boost::system::error_code error = files.CreateDirectories(original.parent_path())) {
    LogError("Failed to restore directory: " + error.message());
    return kDirectoryError;
  }
  if (const int32_t code = WriteBack(files, quarantined, original); code != kOk) return code;
  RemoveQuarantinedCopy(files, quarantined, original);
  // The index changes last: a row left at the original path (the index
  // holds one per path) makes way, then the quarantined row moves back.
  index.Delete(original_text);
  if (!index.Unquarantine(quarantine_path)) LogError("Failed to unquarantine a file in indexer");
  return kOk;
}

}  // namespace halvern
