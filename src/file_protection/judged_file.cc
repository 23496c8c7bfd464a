#include "file_protection/judged_file.h"

#include <errno.h>

#include "platform/directories.h"

namespace halvern {
namespace {

using platform::FileStatus;
using platform::FileType;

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
  if (platform::IsErrno(error, ENOENT)) {
    name.check = JudgedCheck::kAbsent;
  } else if (platform::IsErrno(error, ELOOP) || platform::IsErrno(error, ENOTDIR)) {
    name.check = JudgedCheck::kChanged;
  } else if (error) {
    name.check = Failed(name, error);
  } else {
    name.check = CheckAgain(name, judged);
  }
  if (name.check != JudgedCheck::kSame) name.parent.reset();
  return name;
}

JudgedCheck CheckAgain(JudgedName& name, const JudgedVersion& judged) {
  FileStatus status;
  if (const boost::system::error_code error = name.parent->Status(name.name, status)) {
    return Failed(name, error);
  }
  return Compare(status, judged);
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
  return check == JudgedCheck::kAbsent ? JudgedCheck::kChanged : check;
}

}  // namespace halvern
