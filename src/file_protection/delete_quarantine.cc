// Deleting a blocked file, and quarantining it as a disarmed copy: only the
// file that was judged, found through its parent directory with no link
// followed, and changed only relative to that directory.
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "common/log.h"
#include "common/no_throw.h"
#include "file_protection/actions.h"
#include "file_protection/disarm_copy.h"
#include "file_protection/file_protection.h"
#include "file_protection/judged_file.h"
#include "file_protection/quarantine_names.h"
#include "file_protection/uuid.h"
#include "platform/directories.h"
#include "platform/file_system.h"
#include "platform/path.h"

namespace halvern {
namespace {

namespace fs = boost::filesystem;

constexpr int32_t kNothingDone = static_cast<int32_t>(Action::None);
constexpr int32_t kDeleted = static_cast<int32_t>(Action::Delete);
constexpr int32_t kQuarantined = static_cast<int32_t>(Action::Quarantine);

// A disarmed copy of `source` as the new file `name` of `directory`.
bool WriteCopy(platform::ReadableFile& source, platform::Directory& directory,
               const fs::path& name) {
  std::unique_ptr<platform::WritableFile> copy;
  return !directory.OpenForWriting(name, copy) && DisarmCopy(source, *copy);
}

// Whether a copy of `size` bytes fits in `directory`'s filesystem; logs why
// not. The copy writes every byte, so a sparse file needs its whole
// apparent size, and it must not take the last of a disk the stores may
// share.
bool RoomFor(platform::Directory& directory, std::uint64_t size) {
  std::uint64_t available = 0;
  if (directory.AvailableSpace(available)) {
    LogError("Failed to disarm file");
    return false;
  }
  if (size <= available) return true;
  LogError(fmt::format("Not enough space in the quarantine directory: {} bytes needed, {} available",
                       size, available));
  return false;
}

// The last step of a quarantine: the judged file's name goes, if it still
// refers to that file, unchanged (a file written to while it was copied
// stays). The copy and the row are in place either way.
void RemoveOriginal(JudgedName& judged, const JudgedVersion& version) {
  constexpr char kNotRemoved[] = "Failed to delete the original file after quarantine: ";
  JudgedCheck check = PinJudged(judged, version);
  if (check == JudgedCheck::kSame) check = RemoveJudged(judged);
  switch (check) {
    case JudgedCheck::kSame: return;
    case JudgedCheck::kChanged: LogError(kFileChangedText); return;
    case JudgedCheck::kFailed: LogError(kNotRemoved + judged.error.message()); return;
    case JudgedCheck::kAbsent: return;  // gone meanwhile: nothing to remove
  }
}

}  // namespace

int32_t FileProtection::DeleteFile(const fs::path& path, const JudgedVersion& judged) noexcept {
  return NoThrow<int32_t>(kNothingDone, [&] {
    const std::shared_ptr<indexer::Indexer> index = index_.Load();
    return index ? DeleteFile(*index, path, judged) : kNothingDone;
  });
}

int32_t FileProtection::QuarantineFile(const fs::path& path, const JudgedVersion& judged) noexcept {
  return NoThrow<int32_t>(kNothingDone, [&] {
    const std::shared_ptr<indexer::Indexer> index = index_.Load();
    return index ? QuarantineFile(*index, path, judged) : kNothingDone;
  });
}

// Nothing is done to a file that is no longer the judged one. Otherwise
// the row goes first; a file that is not indexed is not touched. The name
// is checked once more just before it goes, since the row's removal takes a
// while, and the file then checked is held, so that the removal can tell
// whether it was that file's name that went.
int32_t FileProtection::DeleteFile(indexer::Indexer& index, const fs::path& path,
                                   const JudgedVersion& version) {
  constexpr char kNotDeleted[] = "Failed to delete file: ";
  JudgedName judged = FindJudged(platform::ActiveFileSystem(), path, version);
  if (judged.check == JudgedCheck::kChanged) {
    LogError(kFileChangedText);
    return kNothingDone;
  }
  if (judged.check == JudgedCheck::kFailed) {
    LogError(kNotDeleted + judged.error.message());
    return kNothingDone;
  }
  if (!index.Delete(platform::PathToUtf8(path))) {
    LogError("Failed to delete a file in indexer");
    return kNothingDone;
  }
  JudgedCheck check = judged.check;
  if (check == JudgedCheck::kSame) check = PinJudged(judged, version);
  if (check == JudgedCheck::kSame) check = RemoveJudged(judged);
  switch (check) {
    case JudgedCheck::kSame: return kDeleted;
    case JudgedCheck::kChanged: LogError(kFileChangedText); break;
    case JudgedCheck::kFailed: LogError(kNotDeleted + judged.error.message()); break;
    case JudgedCheck::kAbsent: LogError("File does not exist"); break;
  }
  return kNothingDone;
}

// The order is fixed so that the file always exists in one of its two forms:
// the copy, read through the descriptor that was checked to be the judged
// file, is complete under its final name and on stable storage before the
// index is told, and the row has moved before the file is removed. A failed
// flush of the directory is undone like a failed rename: after a power loss
// the rename might be gone while the removal of the file stays. A copy that
// cannot fit in the quarantine's filesystem is not begun. Throws what
// GenerateUuid throws, before anything is written.
int32_t FileProtection::QuarantineFile(indexer::Indexer& index, const fs::path& path,
                                       const JudgedVersion& version) {
  platform::FileSystem& files = platform::ActiveFileSystem();
  JudgedName judged = FindJudged(files, path, version);
  std::unique_ptr<platform::ReadableFile> source;
  if (judged.check == JudgedCheck::kSame) judged.check = OpenJudged(judged, version, source);
  if (judged.check == JudgedCheck::kChanged) {
    LogError(kFileChangedText);
    return kNothingDone;
  }
  if (!source) {
    LogError("Failed to disarm file");
    return kNothingDone;
  }
  const fs::path quarantine_dir = QuarantineDirectory();
  std::unique_ptr<platform::Directory> quarantine;
  if (const boost::system::error_code error =
          platform::OpenOrMakeDirectories(files, quarantine_dir, std::nullopt, quarantine)) {
    LogError("Failed to create quarantine directory: " + error.message());
    return kNothingDone;
  }
  // The opened source's size: its stamp matched the judged one.
  if (!RoomFor(*quarantine, version.stamp.size)) return kNothingDone;
  const std::string id = GenerateUuid();
  const fs::path temporary = TemporaryCopyName(id);
  if (!WriteCopy(*source, *quarantine, temporary)) {
    LogError("Failed to disarm file");
    RemoveQuietly(*quarantine, temporary);
    return kNothingDone;
  }
  const fs::path name = QuarantinedName(path.filename(), id);
  if (quarantine->Rename(temporary, name)) {
    RemoveQuietly(*quarantine, temporary);
    return kNothingDone;
  }
  if (quarantine->Sync()) {
    RemoveQuietly(*quarantine, name);
    return kNothingDone;
  }
  if (!index.Quarantine(platform::PathToUtf8(quarantine_dir / name),
                        platform::PathToUtf8(path))) {
    LogError("Failed to quarantine a file in indexer");
    RemoveQuietly(*quarantine, name);
    return kNothingDone;
  }
  RemoveOriginal(judged, version);
  return kQuarantined;
}

}  // namespace halvern
