// Restoring a quarantined file: its disarmed copy, opened with no link
// followed, is written back into the original's parent (resolved with no
// link followed, made where missing) as a file without a name, or beside the
// original under a temporary name where the filesystem cannot make one;
// then it is put in place without replacing anything, shown to be the file
// that stands there, made durable, and only then is the quarantined copy
// marked as restored, the row moved back and the copy removed.
#include <errno.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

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
using boost::system::error_code;
using platform::Directory;
using platform::FileSystem;
using platform::FileType;
using platform::IsErrno;

constexpr char kQuarantinedMissingText[] = "Quarantined file does not exist";
constexpr char kNotRestoredText[] = "Failed to restore file";

// The quarantined copy, open for reading, and the directory that holds it.
struct QuarantinedCopy {
  std::unique_ptr<Directory> directory;
  fs::path name;
  std::unique_ptr<platform::ReadableFile> file;
  platform::FileStatus status;
};

// What stops a copy from being reached rather than opened: absence, a link
// on the way or in its place, a non-directory on the way, a socket or a
// device without a driver in its place.
bool IsNoCopy(const error_code& error) {
  return IsErrno(error, ENOENT) || IsErrno(error, ELOOP) || IsErrno(error, ENOTDIR) ||
         IsErrno(error, ENXIO);
}

// 0 with the copy open; 9 when there is no copy (see IsNoCopy; also
// anything but a regular file, or a status that cannot be read); 305 when
// a copy, or its directory, is there but cannot be opened.
int32_t OpenCopy(FileSystem& files, const fs::path& path, QuarantinedCopy& copy) {
  copy.name = path.filename();
  error_code error = platform::OpenParentDirectory(files, path, copy.directory);
  if (!error) error = copy.directory->OpenForReading(copy.name, copy.file);
  if (error) {
    LogError(IsNoCopy(error) ? kQuarantinedMissingText : kNotRestoredText);
    return IsNoCopy(error) ? kQuarantinedMissing : kRestoreFailed;
  }
  if (copy.file->GetStatus(copy.status) || copy.status.type != FileType::kRegular) {
    LogError(kQuarantinedMissingText);
    return kQuarantinedMissing;
  }
  return kOk;
}

// The original's parent, where nothing may stand at the original's name:
// 0; 8 when something does (or its status cannot be read); 11 when a link
// or a non-directory is on the way, or a missing level cannot be made or is
// not shown to be the one made. Missing levels are made owner-only and
// given the file's owner and group where the process may.
int32_t OpenDestination(FileSystem& files, const fs::path& original,
                        const platform::FilePermissions& owner, std::unique_ptr<Directory>& parent) {
  error_code error = platform::OpenParentDirectory(files, original, parent);
  if (!error) {
    platform::FileStatus status;
    if (!parent->Status(original.filename(), status) && status.type == FileType::kNone) return kOk;
    LogError("Original file exists");
    return kOriginalExists;
  }
  if (IsErrno(error, ENOENT)) {
    error = platform::OpenOrMakeDirectories(files, original.parent_path(),
                                            platform::DirectoryOwner{owner.owner, owner.group},
                                            parent);
    if (!error) return kOk;
  } else if (!IsErrno(error, ELOOP) && !IsErrno(error, ENOTDIR)) {
    LogError("Original file exists");  // the original's status cannot be read
    return kOriginalExists;
  }
  LogError("Failed to restore directory: " + error.message());
  return kDirectoryError;
}

// A copy that cannot fit is refused before its first byte, so that a
// restore never runs the original's filesystem out of space: 305.
int32_t CheckSpace(Directory& parent, const QuarantinedCopy& copy) {
  std::uint64_t available = 0;
  if (parent.AvailableSpace(available)) {
    LogError(kNotRestoredText);
    return kRestoreFailed;
  }
  const std::uint64_t needed = copy.status.stamp.size;
  if (needed <= available) return kOk;
  LogError(fmt::format("Not enough space to restore file: {} bytes needed, {} available", needed,
                       available));
  return kRestoreFailed;
}

// The restored file while it is written: unnamed where the filesystem makes
// such files, so that no one can put another file in its place before it is
// linked; otherwise under the temporary name beside the original.
struct RestoredFile {
  std::unique_ptr<platform::WritableFile> file;
  fs::path temporary;  // empty for an unnamed file
  platform::FileStatus written;

  // Gives up the file: a temporary name goes again.
  int32_t Fail(Directory& parent) const {
    if (!temporary.empty()) RemoveQuietly(parent, temporary);
    return kRestoreFailed;
  }
};

// Where the kernel or the filesystem cannot make an unnamed file.
bool IsUnnamedUnsupported(const error_code& error) {
  return IsErrno(error, EOPNOTSUPP) || IsErrno(error, EISDIR) || IsErrno(error, EINVAL);
}

error_code OpenRestored(Directory& parent, const QuarantinedCopy& copy, RestoredFile& restored) {
  const error_code error = parent.OpenUnnamedForWriting(restored.file);
  if (!IsUnnamedUnsupported(error)) return error;
  restored.temporary = RestoreTemporaryName(copy.name);
  return parent.OpenForWriting(restored.temporary, restored.file);
}

// Writes the restored file and puts it at the original's name, never
// replacing: a file that appeared there since it was checked stays, and the
// restore answers 305. Then the name must hold the very file written: one
// put in its place by whoever may write the folder (a file moved over the
// temporary name before the move, or over the original's name after it) is
// no restore, and the restore answers 305 with the copy kept. On every
// failure before the move the temporary name goes again.
int32_t WriteBack(QuarantinedCopy& copy, Directory& parent, const fs::path& name) {
  RestoredFile restored;
  if (OpenRestored(parent, copy, restored) || restored.file->GetStatus(restored.written) ||
      !DisarmCopy(*copy.file, *restored.file)) {
    LogError(kNotRestoredText);
    return restored.Fail(parent);
  }
  const error_code moved = restored.temporary.empty()
                               ? restored.file->LinkAs(name)
                               : parent.RenameNoReplace(restored.temporary, name);
  if (moved) return restored.Fail(parent);
  platform::FileStatus arrived;
  if (parent.Status(name, arrived) || arrived.type != FileType::kRegular ||
      arrived.identity != restored.written.identity) {
    LogError(kNotRestoredText);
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
  if (!record || !record->quarantine_info) {
    LogError(kQuarantinedMissingText);
    return kQuarantinedMissing;
  }
  QuarantinedCopy copy;
  if (const int32_t code = OpenCopy(files, platform::Utf8ToPath(quarantine_path), copy);
      code != kOk) {
    return code;
  }
  const std::string& original_text = record->quarantine_info->original_path;
  const fs::path original = platform::Utf8ToPath(original_text);
  std::unique_ptr<Directory> parent;
  if (const int32_t code = OpenDestination(files, original, copy.status.permissions, parent);
      code != kOk) {
    return code;
  }
  if (const int32_t code = CheckSpace(*parent, copy); code != kOk) return code;
  if (const int32_t code = WriteBack(copy, *parent, original.filename()); code != kOk) {
    return code;
  }
  const std::optional<fs::path> marked = MarkCopyRestored(*parent, copy);
  // The index changes next: a row left at the original path (the index
  // holds one per path) makes way, then the quarantined row moves back, in
  // one hold of the index, so that an event of the file just put back
  // cannot add its row between the two. Only then does the copy go; while
  // the row stays, so does the mark, for the next start to move the row
  // back.
  if (!index.Unquarantine(quarantine_path, original_text)) {
    LogError("Failed to unquarantine a file in indexer");
  } else if (marked) {
    RemoveQuarantinedCopy(copy, *marked);
  }
  // A file blocked at that path before is no longer the file there.
  DropPendingAction(original_text, history_.Load().get());
  return kOk;
}

}  // namespace halvern
