// The list of quarantined files, taken from the index alone: a copy removed
// by hand is still listed, a file put into the directory by hand is not.
#include <memory>
#include <optional>
#include <vector>

#include "common/no_throw.h"
#include "common/result_codes.h"
#include "file_protection/file_protection.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace halvern {
namespace {

// A status that cannot be read counts as no directory.
bool IsDirectory(const boost::filesystem::path& path) {
  platform::FileType type = platform::FileType::kNone;
  return !platform::ActiveFileSystem().Status(path, type) && type == platform::FileType::kDirectory;
}

}  // namespace

QuarantineList FileProtection::ListQuarantinedFiles() const noexcept {
  return NoThrow(QuarantineList{kQuarantineListFailed, {}}, [&] {
    if (!IsDirectory(QuarantineDirectory())) return QuarantineList{kDirectoryError, {}};
    const std::shared_ptr<indexer::Indexer> index = index_.Load();
    const std::optional<std::vector<indexer::FileRecord>> rows =
        index ? index->GetQuarantined() : std::nullopt;
    if (!rows) return QuarantineList{kQuarantineListFailed, {}};
    QuarantineList list;
    for (const indexer::FileRecord& row : *rows) {
      list.entries.emplace_back(platform::Utf8ToPath(row.quarantine_info->original_path),
                                platform::Utf8ToPath(row.path));
    }
    return list;
  });
}

}  // namespace halvern
