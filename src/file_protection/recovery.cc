// What a quarantine or a restore cut short (the process killed, the power
// gone) leaves behind, cleared at start. The order of their steps keeps
// every file whole in one of its two forms; only the debris needs going:
// temporary copies, and a row whose restore had finished but for the index.
#include <errno.h>

#include <cstddef>
#include <memory>
#include <optional>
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
  std::size_t rows = 0;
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

void RemoveTemporaryCopies(Directory& quarantine, Recovered& recovered) {
  std::vector<std::string> names;
  if (quarantine.List(names)) return;
  for (const std::string& name : names) {
    bool removed = false;
    if (IsTemporaryCopyName(name) && !quarantine.RemoveFile(name, removed) && removed) {
      ++recovered.temporaries;
    }
  }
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

// A restore that had written the file back and removed the copy: only the
// row is left to move.
void MoveBackFinishedRestore(FileSystem& files, indexer::Indexer& index,
                             const indexer::FileRecord& row, Recovered& recovered) {
  const std::string& original = row.quarantine_info->original_path;
  if (TypeAt(files, platform::Utf8ToPath(row.path)) != FileType::kNone ||
      TypeAt(files, platform::Utf8ToPath(original)) != FileType::kRegular) {
    return;
  }
  index.Delete(original);  // as a restore does: a row at the original makes way
  if (index.Unquarantine(row.path)) ++recovered.rows;
}

}  // namespace

void FileProtection::RecoverQuarantine(indexer::Indexer& index) noexcept {
  NoThrow([&] {
    FileSystem& files = platform::ActiveFileSystem();
    Recovered recovered;
    std::unique_ptr<Directory> quarantine;
    boost::system::error_code error = files.OpenDirectory(QuarantineDirectory(), quarantine);
    if (!error) {
      error = quarantine->RestrictToOwner();
      RemoveTemporaryCopies(*quarantine, recovered);
    }
    // A missing one is made owner-only at the first quarantine.
    if (error && !platform::IsErrno(error, ENOENT)) {
      LogWarning("Quarantine directory cannot be restricted to its owner: " + error.message());
    }
    const std::optional<std::vector<indexer::FileRecord>> rows = index.GetQuarantined();
    for (const indexer::FileRecord& row : rows.value_or(std::vector<indexer::FileRecord>{})) {
      RemoveRestoreTemporary(files, row, recovered);
      MoveBackFinishedRestore(files, index, row, recovered);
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
