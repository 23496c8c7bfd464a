// Restoring a quarantined file: its disarmed copy, opened with no link
// followed, is written back beside the original path into the original's
// parent (resolved with no link followed, made where missing), moved into
// place without replacing anything, made durable, and only then is the
// quarantined copy marked as restored, the row moved back and the copy
// removed.
#include <errno.h>

#include <memory>
#include <optional>
#include <string>

#include "common/log.h"
#include "common/no_throw.h"
#include "common/result_codes.h"
#include "file_protection/disarm_copy.h"
#include "file_protection/file_protection.h"
#include "file_protection/quarantine_names.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace halvern {
namespace {

namespace fs = boost::filesystem;
using platform::Directory;
using platform::FileSystem;
using platform::FileType;

constexpr char kQuarantinedMissingText[] = "Quarantined file does not exist";

// The quarantined copy, open for reading, and the directory that holds it.
struct QuarantinedCopy {
  std::unique_ptr<Directory> directory;
  fs::path name;
  std::unique_ptr<platform::ReadableFile> file;
  platform::FileStatus status;
};

// A link in the copy's place, dangling or not, is no copy; nor is anything
// that cannot be opened or is not a regular file.
bool OpenCopy(FileSystem& files, const fs::path& path, QuarantinedCopy& copy) {
  copy.name = path.filename();
  return !platform::OpenParentDirectory(files, path, copy.directory) &&
         !copy.directory->OpenForReading(copy.name, copy.file) &&
         !copy.file->GetStatus(copy.status) && copy.status.type == FileType::kRegular;
}

// The original's parent, where nothing may stand at the original's name:
// 0; 8 when something does (or its status cannot be read); 11 when a link
// or a non-directory is on the way, or a missing level cannot be made.
// Missing levels are made owner-only and given the file's owner and group
// where the process may.
int32_t OpenDestination(FileSystem& files, const fs::path& original,
                        const platform::FilePermissions& owner, std::unique_ptr<Directory>& parent) {
  boost::system::error_code error = platform::OpenParentDirectory(files, original, parent);
  if (!error) {
    platform::FileStatus status;
    if (!parent->Status(original.filename(), status) && status.type == FileType::kNone) return kOk;
    LogError("Original file exists");
    return kOriginalExists;
  }
  if (platform::IsErrno(error, ENOENT)) {
    error = platform::OpenOrMakeDirectories(files, original.parent_path(),
                                            platform::DirectoryOwner{owner.owner, owner.group},
                                            parent);
    if (!error) return kOk;
  } else if (!platform::IsErrno(error, ELOOP) && !platform::IsErrno(error, ENOTDIR)) {
    LogError("Original file exists");  // the original's status cannot be read
    return kOriginalExists;
  }
  LogError("Failed to restore directory: " + error.message());
  return kDirectoryError;
}

// Writes the restored file under a temporary name beside the original, then
// moves it there. The move never replaces: a file that appeared at the
// original's name since it was checked stays, and the restore answers 305.
// On every failure the temporary copy goes again.
int32_t WriteBack(QuarantinedCopy& copy, Directory& parent, const fs::path& temporary,
                  const fs::path& name) {
  std::unique_ptr<platform::WritableFile> restored;
  if (parent.OpenForWriting(temporary, restored) || !DisarmCopy(*copy.file, *restored)) {
    LogError("Failed to restore file");
    RemoveQuietly(parent, temporary);
    return kRestoreFailed;
  }
  if (parent.RenameNoReplace(temporary, name)) {
    RemoveQuietly(parent, temporary);
    return kRestoreFailed;
  }
  return kOk;
}

constexpr char kCopyNotRemoved[] = "Failed to delete the quarantined file after unquarantine: ";

// Durable before destructive: the quarantined copy is marked only once the
// restored file's name is on stable storage. The mark is the copy renamed
// to its identifier's temporary name, flushed before the index changes, so
// that a start after a crash moves back the row of this restore and of no
// other (a copy removed by hand leaves no mark). Answers the name to remove
// once the row has moved back; nothing when the copy stays under its name
// (logged), as when its removal fails. The restore stands either way.
std::optional<fs::path> MarkCopyRestored(Directory& parent, QuarantinedCopy& copy) {
  if (const boost::system::error_code error = parent.Sync()) {
    LogError(kCopyNotRemoved + error.message());
    return std::nullopt;
  }
  // A copy named otherwise, or already so (of a file named
  // ".quarantine-temp"), is its own mark.
  const std::optional<fs::path> mark = FinishedRestoreName(copy.name);
  if (!mark || *mark == copy.name) return copy.name;
  // Nothing of the library stands at a name of the copy's own identifier.
  if (const boost::system::error_code error = copy.directory->Rename(copy.name, *mark)) {
    LogError(kCopyNotRemoved + error.message());
    return std::nullopt;
  }
  // A mark that a failed flush loses costs no file: the copy is then back
  // under its name after a crash, beside the restored file.
  static_cast<void>(copy.directory->Sync());
  return mark;
}

void RemoveQuarantinedCopy(QuarantinedCopy& copy, const fs::path& name) {
  bool removed = false;
  if (const boost::system::error_code error = copy.directory->RemoveFile(name, removed)) {
    LogError(kCopyNotRemoved + error.message());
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
  const std::optional<indexer::FileRecord> record = index.Get(quarantine_path);
  QuarantinedCopy copy;
  if (!OpenCopy(files, platform::Utf8ToPath(quarantine_path), copy) || !record ||
      !record->quarantine_info) {
    LogError(kQuarantinedMissingText);
    return kQuarantinedMissing;
  }
  const std::string& original_text = record->quarantine_info->original_path;
  const fs::path original = platform::Utf8ToPath(original_text);
  std::unique_ptr<Directory> parent;
  if (const int32_t code = OpenDestination(files, original, copy.status.permissions, parent);
      code != kOk) {
    return code;
  }
  const fs::path temporary = RestoreTemporaryName(copy.name);
  if (const int32_t code = WriteBack(copy, *parent, temporary, original.filename()); code != kOk) {
    return code;
  }
  const std::optional<fs::path> marked = MarkCopyRestored(*parent, copy);
  // The index changes next: a row left at the original path (the index
  // holds one per path) makes way, then the quarantined row moves back.
  // Only then does the copy go; while the row stays, so does the mark, for
  // the next start to move the row back.
  index.Delete(original_text);
  if (!index.Unquarantine(quarantine_path)) {
    LogError("Failed to unquarantine a file in indexer");
  } else if (marked) {
    RemoveQuarantinedCopy(copy, *marked);
  }
  // A file blocked at that path before is no longer the file there.
  DropPendingAction(original_text, history_.Load().get());
  return kOk;
}

}  // namespace halvern
