// What a quarantine or a restore cut short (the process killed, the power
// gone) leaves behind, cleared at start. The order of their steps keeps
// every file whole in one of its two forms; only the debris needs going,
// and a restore that had finished but for its index needs its row moved
// back. A restore says that it finished by renaming its quarantined copy to
// the temporary name of the copy's own identifier (the mark) once the file
// is back and durable, and removes the mark once the row has moved; so a
// row whose copy is gone with no mark lost it otherwise (removed by hand)
// and stays listed.
#include <errno.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/log.h"
#include "common/no_throw.h"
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

struct Recovered {
  std::size_t temporaries = 0;
  std::size_t rows = 0;  // finished restores whose row moved back
};

// The type of `path`'s last component in its parent, resolved with no link
// followed; nothing when that cannot be told. A missing parent is kNone.
std::optional<FileType> TypeAt(FileSystem& files, const fs::path& path) {
  std::unique_ptr<Directory> parent;
  const boost::system::error_code error = platform::OpenParentDirectory(files, path, parent);
  if (platform::IsErrno(error, ENOENT)) return FileType::kNone;
  platform::FileStatus status;
  if (error || parent->Status(path.filename(), status)) return std::nullopt;
  return status.type;
}

std::optional<FileType> TypeIn(Directory& directory, const fs::path& name) {
  platform::FileStatus status;
  if (directory.Status(name, status)) return std::nullopt;
  return status.type;
}

// The temporary copy a restore of `row` writes beside its original.
void RemoveRestoreTemporary(FileSystem& files, const indexer::FileRecord& row,
                            Recovered& recovered) {
  const fs::path copy = platform::Utf8ToPath(row.path);
  if (!IdentifierOf(copy.filename())) return;  // not a name quarantine made
  const fs::path original = platform::Utf8ToPath(row.quarantine_info->original_path);
  std::unique_ptr<Directory> parent;
  if (platform::OpenParentDirectory(files, original, parent)) return;
  bool removed = false;
  if (!parent->RemoveFile(RestoreTemporaryName(copy.filename()), removed) && removed) {
    ++recovered.temporaries;
  }
}

// A restore that had put the file back and marked its copy: the row moves
// back as the restore would have moved it (a row at the original makes
// way), then the mark goes. Only while the copy is gone and a regular file
// stands at the original (a link there is none): otherwise the mark may be
// the file's only form. A mark that cannot go now is debris at the next
// start, whose rows no longer name it. Whether the row moved back.
bool FinishMarkedRestore(FileSystem& files, indexer::Indexer& index,
                         const indexer::FileRecord& row) {
  const fs::path copy = platform::Utf8ToPath(row.path);
  const std::optional<fs::path> mark = FinishedRestoreName(copy.filename());
  std::unique_ptr<Directory> directory;
  if (!mark || platform::OpenParentDirectory(files, copy, directory) ||
      TypeIn(*directory, copy.filename()) != FileType::kNone ||
      TypeIn(*directory, *mark) != FileType::kRegular) {
    return false;
  }
  const std::string& original = row.quarantine_info->original_path;
  if (TypeAt(files, platform::Utf8ToPath(original)) != FileType::kRegular) return false;
  // As a restore does: a row at the original makes way, in the same hold.
  if (!index.Unquarantine(row.path, original)) return false;  // the mark stays for the next start
  RemoveQuietly(*directory, *mark);
  return true;
}

// Removes the temporaries of the quarantine directory, but for those named
// after a row still listed: that is the row's own copy (of a file named
// ".quarantine-temp"), or the mark of a restore that could not be finished
// now, or one planted beside a copy that still stands; each may be the
// file's only form. A restore's mark is its copy renamed, so the two never
// stand together. Any other is a quarantine's copy cut short, or the mark
// of a restore whose row had already moved back.
void RemoveTemporaryCopies(Directory& quarantine, const std::set<std::string>& listed,
                           Recovered& recovered) {
  std::vector<std::string> names;
  if (quarantine.List(names)) return;
  for (const std::string& name : names) {
    const std::optional<std::string> id = IdentifierOf(name);
    if (!IsTemporaryCopyName(name) || !id || listed.count(*id) > 0) continue;
    bool removed = false;
    if (!quarantine.RemoveFile(name, removed) && removed) ++recovered.temporaries;
  }
}

// The rows' recovery; the identifiers of the rows that stay listed.
std::set<std::string> RecoverRows(FileSystem& files, indexer::Indexer& index,
                                  const std::vector<indexer::FileRecord>& rows,
                                  Recovered& recovered) {
  std::set<std::string> listed;
  for (const indexer::FileRecord& row : rows) {
    RemoveRestoreTemporary(files, row, recovered);
    if (FinishMarkedRestore(files, index, row)) {
      ++recovered.rows;
    } else if (const std::optional<std::string> id =
                   IdentifierOf(platform::Utf8ToPath(row.path).filename())) {
      listed.insert(*id);
    }
  }
  return listed;
}

}  // namespace

// Without the rows nothing is removed: a temporary could be a listed copy
// or a mark.
void FileProtection::RecoverQuarantine(indexer::Indexer& index) noexcept {
  NoThrow([&] {
    FileSystem& files = platform::ActiveFileSystem();
    Recovered recovered;
    std::unique_ptr<Directory> quarantine;
    boost::system::error_code error = files.OpenDirectory(QuarantineDirectory(), quarantine);
    if (!error) {
      error = quarantine->RestrictToOwner();
    }
    // A missing one is made owner-only at the first quarantine.
    if (error && !platform::IsErrno(error, ENOENT)) {
      LogWarning("Quarantine directory cannot be restricted to its owner: " + error.message());
    }
    const std::optional<std::vector<indexer::FileRecord>> rows = index.GetQuarantined();
    if (rows) {
      const std::set<std::string> listed = RecoverRows(files, index, *rows, recovered);
      if (quarantine) RemoveTemporaryCopies(*quarantine, listed, recovered);
    }
    if (recovered.temporaries > 0 || recovered.rows > 0) {
      LogWarning(fmt::format(
          "Recovered an interrupted quarantine or restore: {} temporary copies removed, {} rows "
          "moved back",
          recovered.temporaries, recovered.rows));
    }
  });
}

}  // namespace halvern
