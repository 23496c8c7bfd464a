/*
 * Swaps the process-wide seam through one atomic pointer, and composes directory making from two
 * virtual steps that can fail separately.
 */
#include "platform/file_system.h"

#include <atomic>

namespace halvern::platform {
namespace {

// Null stands for the default seam, so that no static initialisation order
// matters.
std::atomic<FileSystem*> active_file_system{nullptr};

}  // namespace

boost::system::error_code Directory::MakeDirectory(const boost::filesystem::path& name,
                                                   std::unique_ptr<Directory>& made) {
  made.reset();
  BirthClockReading since;
  if (const boost::system::error_code error = MakeDirectoryEntry(name, since)) return error;
  // A failure here leaves the new entry in place, so a retry can meet EEXIST.
  return OpenMadeDirectory(name, since, made);
}

FileSystem& ActiveFileSystem() noexcept {
  // Pairs with the exchange's release, so a seam's construction is visible before its use.
  FileSystem* const file_system = active_file_system.load(std::memory_order_acquire);
  return file_system != nullptr ? *file_system : DefaultFileSystem();
}

FileSystem* SetActiveFileSystem(FileSystem* file_system) noexcept {
  FileSystem* const previous = active_file_system.exchange(file_system, std::memory_order_acq_rel);
  // Putting this back stores the default's address, not null; both read alike.
  return previous != nullptr ? previous : &DefaultFileSystem();
}

}  // namespace halvern::platform
