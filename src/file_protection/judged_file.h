// The blocked file as its later notice finds it: only the file that was
// judged, as it was judged, is ever acted on. Its name is looked up in its
// parent directory, opened with no link followed, and must still refer to a
// regular file with the identity and the change stamp read when the file
// event arrived; and a removal says whether the judged file lost its name
// by it.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "platform/file_system.h"

namespace halvern {

// What a file event judged: which file, and its change stamp then. Content
// rewritten in place keeps the file's identity but moves its stamp, and is
// not what was judged.
struct JudgedVersion {
  platform::FileIdentity identity;
  platform::FileStamp stamp;
  bool operator==(const JudgedVersion&) const = default;
};

// What the name refers to now.
enum class JudgedCheck {
  kSame,     // the judged file, unchanged
  kAbsent,   // nothing (or a directory of the path is missing)
  kChanged,  // something else, a link on the way, or the judged file changed
  kFailed,   // could not be told; `error` says why
};

// The judged file's name in its resolved parent, and the file itself once
// pinned. Needs external synchronisation; the caller's thread only.
struct JudgedName {
  JudgedCheck check = JudgedCheck::kFailed;
  boost::system::error_code error;
  std::unique_ptr<platform::Directory> parent;  // set unless kAbsent, kChanged or kFailed
  boost::filesystem::path name;
  std::unique_ptr<platform::PinnedFile> pinned;  // set by PinJudged
  std::uint64_t link_count = 0;                  // the pinned file's names when it was checked
};

// The text logged when a blocked file is left alone because its name no
// longer refers to the file that was judged, as it was judged, or because a
// removal took another entry.
inline constexpr char kFileChangedText[] = "File changed before its action";

// Resolves `path`'s parent and checks its name against `judged`. Throws
// only std::bad_alloc.
JudgedName FindJudged(platform::FileSystem& files, const boost::filesystem::path& path,
                      const JudgedVersion& judged);

// Just before a removal relies on the name: holds what the name refers to
// now, with no link followed and nothing of it opened, and checks it
// against `judged`; kSame with `pinned` set and its link count read.
// REQUIRES: `name.parent` set. Throws only std::bad_alloc.
JudgedCheck PinJudged(JudgedName& name, const JudgedVersion& judged);

// Removes the pinned name and tells what went: kSame when the judged file
// lost a name by it; kChanged when it did not (the name was exchanged for
// another entry between the pin and the removal, and that entry went);
// kAbsent when nothing was at the name; kFailed when the removal failed or
// the pinned file's status could not be read after it. REQUIRES: a pin
// that answered kSame.
JudgedCheck RemoveJudged(JudgedName& name);

// Opens the judged file for reading, with no link followed, and checks that
// what was opened is that file, unchanged: kSame with `file` set, kChanged,
// or kFailed when it cannot be opened. REQUIRES: `name.parent` set. Throws
// only std::bad_alloc.
JudgedCheck OpenJudged(JudgedName& name, const JudgedVersion& judged,
                       std::unique_ptr<platform::ReadableFile>& file);

}  // namespace halvern
