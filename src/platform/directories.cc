#include "platform/directories.h"

#include <errno.h>

#include <utility>

namespace halvern::platform {
namespace {

namespace fs = boost::filesystem;
using boost::system::error_code;

// Makes one level in `parent` and opens it. Its entry is flushed into the
// parent before anything is put inside, so that a power loss cannot take
// away a directory that holds something.
error_code MakeLevel(Directory& parent, const fs::path& name,
                     const std::optional<DirectoryOwner>& owner, std::unique_ptr<Directory>& made) {
  error_code error = parent.MakeDirectory(name, made);
  if (IsErrno(error, EEXIST)) return parent.OpenDirectory(name, made);  // made meanwhile
  if (error) return error;
  // Where the process may not give it away, it stays its own, owner-only.
  if (owner) static_cast<void>(made->SetOwner(owner->owner, owner->group));
  if ((error = parent.Sync())) made.reset();
  return error;
}

}  // namespace

error_code OpenOrMakeDirectories(FileSystem& files, const fs::path& path,
                                 const std::optional<DirectoryOwner>& owner,
                                 std::unique_ptr<Directory>& directory) {
  directory.reset();
  const error_code error = files.OpenDirectory(path, directory);
  if (!IsErrno(error, ENOENT)) return error;

  // A level is missing: walk from the top, making what is not there.
  std::unique_ptr<Directory> current;
  if (const error_code opened =
          files.OpenDirectory(path.has_root_directory() ? path.root_path() : fs::path("."), current)) {
    return opened;
  }
  for (const fs::path& component : path.relative_path()) {
    if (component.empty() || component == ".") continue;
    std::unique_ptr<Directory> next;
    error_code step = current->OpenDirectory(component, next);
    if (IsErrno(step, ENOENT)) step = MakeLevel(*current, component, owner, next);
    if (step) return step;
    current = std::move(next);
  }
  directory = std::move(current);
  return {};
}

error_code OpenParentDirectory(FileSystem& files, const fs::path& path,
                               std::unique_ptr<Directory>& directory) {
  const fs::path parent = path.parent_path();
  return files.OpenDirectory(parent.empty() ? fs::path(".") : parent, directory);
}

}  // namespace halvern::platform
