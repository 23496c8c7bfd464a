#include "file_protection/judged_file.h"

#include <errno.h>

#include "platform/directories.h"

namespace halvern {
namespace {

using platform::FileStatus;
using platform::FileType;

JudgedCheck Compare(const FileStatus& status, const platform::FileIdentity& identity) {
  if (status.type == FileType::kNone) return JudgedCheck::kAbsent;
  const bool same = status.type == FileType::kRegular && status.identity == identity;
  return same ? JudgedCheck::kSame : JudgedCheck::kChanged;
}

}  // namespace

JudgedName FindJudged(platform::FileSystem& files, const boost::filesystem::path& path,
                      const platform::FileIdentity& identity) {
  JudgedName judged;
  judged.name = path.filename();
  const boost::system::error_code error = platform::OpenParentDirectory(files, path, judged.parent);
  if (platform::IsErrno(error, ENOENT)) {
    judged.check = JudgedCheck::kAbsent;
  } else if (platform::IsErrno(error, ELOOP) || platform::IsErrno(error, ENOTDIR)) {
    judged.check = JudgedCheck::kChanged;
  } else if (error) {
    judged.check = JudgedCheck::kFailed;
    judged.error = error;
  } else {
    judged.check = CheckAgain(judged, identity);
  }
  if (judged.check != JudgedCheck::kSame) judged.parent.reset();
  return judged;
}

JudgedCheck CheckAgain(JudgedName& judged, const platform::FileIdentity& identity) {
  FileStatus status;
  if (const boost::system::error_code error = judged.parent->Status(judged.name, status)) {
    judged.error = error;
    return JudgedCheck::kFailed;
  }
  return Compare(status, identity);
}

JudgedCheck OpenJudged(JudgedName& judged, const platform::FileIdentity& identity,
                       std::unique_ptr<platform::ReadableFile>& file) {
  file.reset();
  std::unique_ptr<platform::ReadableFile> opened;
  boost::system::error_code error = judged.parent->OpenForReading(judged.name, opened);
  if (platform::IsErrno(error, ELOOP)) return JudgedCheck::kChanged;
  FileStatus status;
  if (!error) error = opened->GetStatus(status);
  if (error) {
    judged.error = error;
    return JudgedCheck::kFailed;
  }
  // Swapped between the look-up and the open: what was opened is another
  // file.
  const JudgedCheck check = Compare(status, identity);
  if (check == JudgedCheck::kSame) file = std::move(opened);
  return check == JudgedCheck::kAbsent ? JudgedCheck::kChanged : check;
}

}  // namespace halvern
