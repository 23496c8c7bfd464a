/*
 * FindJudged comes first and keeps the parent directory open in JudgedName; PinJudged and then
 * RemoveJudged, or OpenJudged alone, work through that open parent instead of resolving the path
 * again. Compare settles the check for each step but the removal, which goes by the pinned file's
 * link count.
 */
#include "file_protection/judged_file.h"

#include <errno.h>

#include "platform/directories.h"

namespace halvern {
namespace {

using platform::FileStatus;
using platform::FileType;

// The type is tested first: with nothing at the name there is no identity to compare, and a
// directory or link is kChanged whatever its stamp. The stamp decides only once the identity
// matches.
JudgedCheck Compare(const FileStatus& status, const JudgedVersion& judged) {
  if (status.type == FileType::kNone) return JudgedCheck::kAbsent;
  if (status.type != FileType::kRegular || status.identity != judged.identity) {
    return JudgedCheck::kChanged;
  }
  return status.stamp == judged.stamp ? JudgedCheck::kSame : JudgedCheck::kChanged;
}

JudgedCheck Failed(JudgedName& name, const boost::system::error_code& error) {
  name.error = error;
  return JudgedCheck::kFailed;
}

}  // namespace

JudgedName FindJudged(platform::FileSystem& files, const boost::filesystem::path& path,
                      const JudgedVersion& judged) {
  JudgedName name;
  name.name = path.filename();
  const boost::system::error_code error = platform::OpenParentDirectory(files, path, name.parent);
  FileStatus status;
  if (platform::IsErrno(error, ENOENT)) {
    name.check = JudgedCheck::kAbsent;
  } else if (platform::IsErrno(error, ELOOP) || platform::IsErrno(error, ENOTDIR)) {
    name.check = JudgedCheck::kChanged;
  } else if (error) {
    name.check = Failed(name, error);
  } else if (const boost::system::error_code looked_up = name.parent->Status(name.name, status)) {
    name.check = Failed(name, looked_up);
  } else {
    name.check = Compare(status, judged);
  }
  // The parent survives only with kSame, so the later steps, which use it without a test, must not
  // follow any other answer.
  if (name.check != JudgedCheck::kSame) name.parent.reset();
  return name;
}

JudgedCheck PinJudged(JudgedName& name, const JudgedVersion& judged) {
  // An earlier pin is dropped first, so that any answer but kSame leaves none behind for
  // RemoveJudged.
  name.pinned.reset();
  std::unique_ptr<platform::PinnedFile> pinned;
  boost::system::error_code error = name.parent->OpenForStatus(name.name, pinned);
  if (platform::IsErrno(error, ENOENT)) return JudgedCheck::kAbsent;
  FileStatus status;
  if (!error) error = pinned->GetStatus(status);
  if (error) return Failed(name, error);
  const JudgedCheck check = Compare(status, judged);
  if (check == JudgedCheck::kSame) {
    name.pinned = std::move(pinned);
    name.link_count = status.link_count;
  }
  return check;
}

JudgedCheck RemoveJudged(JudgedName& name) {
  bool removed = false;
  if (const boost::system::error_code error = name.parent->RemoveFile(name.name, removed)) {
    return Failed(name, error);
  }
  if (!removed) return JudgedCheck::kAbsent;
  // No call removes a name only while it refers to a given file: the name
  // may have been exchanged for another entry since the pin, and that entry
  // went instead. The pinned file tells: it lost a name, or it did not.
  FileStatus status;
  if (const boost::system::error_code error = name.pinned->GetStatus(status)) {
    return Failed(name, error);
  }
  // If the pin read 2 links, 1 now means the judged file lost a name (kSame), while 2 still means
  // another entry went (kChanged).
  return status.link_count < name.link_count ? JudgedCheck::kSame : JudgedCheck::kChanged;
}

JudgedCheck OpenJudged(JudgedName& name, const JudgedVersion& judged,
                       std::unique_ptr<platform::ReadableFile>& file) {
  file.reset();
  std::unique_ptr<platform::ReadableFile> opened;
  boost::system::error_code error = name.parent->OpenForReading(name.name, opened);
  if (platform::IsErrno(error, ELOOP)) return JudgedCheck::kChanged;
  FileStatus status;
  if (!error) error = opened->GetStatus(status);
  if (error) return Failed(name, error);
  // Swapped or rewritten between the look-up and the open: what was opened
  // is not what was judged.
  const JudgedCheck check = Compare(status, judged);
  if (check == JudgedCheck::kSame) file = std::move(opened);
  // A file that did open cannot be absent, so that answer of Compare becomes kChanged.
  return check == JudgedCheck::kAbsent ? JudgedCheck::kChanged : check;
}

}  // namespace halvern
