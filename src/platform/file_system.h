// The filesystem steps of delete, quarantine, restore and disarmed copies.
// They all go through one seam, so that a test can make any step fail with
// a chosen error and see the order in which the steps were taken.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace halvern::platform {

// What a status query found at a path.
enum class FileType { kNone, kRegular, kDirectory, kOther };

// Owner, group and mode (every bit of st_mode & 07777) of an open file.
struct FilePermissions {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};

// One value per kind of step, so that a fault layer can count and fail them.
enum class FileStep {
  kCreateDirectories,
  kStatus,
  kLinkStatus,
  kRemoveFile,
  kRename,
  kRenameNoReplace,
  kOpenForReading,
  kOpenForWriting,
  kSyncDirectory,
  kRead,            // ReadableFile::Read
  kGetPermissions,  // ReadableFile::GetPermissions
  kWrite,           // WritableFile::Write
  kSetOwner,        // WritableFile::SetOwner
  kSetMode,         // WritableFile::SetMode
  kSync,            // WritableFile::Sync
  kClose,           // WritableFile::Close
};

// The failure rule of the seam, stated once: every step answers an error
// code (system category, errno values) and never throws for a filesystem
// failure (only std::bad_alloc). On failure an out-parameter holds its empty
// value: kNone, false, or a null file.

// A file open for reading. Destruction closes it. Needs external
// synchronisation: one thread at a time.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  // Reads up to `size` bytes into `buffer`; fewer only at the end of the
  // file, none once there. `count` says how many bytes arrived, also on
  // failure (the bytes read before it).
  [[nodiscard]] virtual boost::system::error_code Read(char* buffer, std::size_t size,
                                                       std::size_t& count) = 0;
  // The file's owner, group and mode.
  [[nodiscard]] virtual boost::system::error_code GetPermissions(FilePermissions& permissions) = 0;
};

// A file open for writing. Destruction without Close closes it silently,
// dropping any error. Needs external synchronisation: one thread at a time.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes all `size` bytes; on failure an unknown part of them is written.
  [[nodiscard]] virtual boost::system::error_code Write(const char* data, std::size_t size) = 0;
  // Gives the file this owner and group (fchown).
  [[nodiscard]] virtual boost::system::error_code SetOwner(uid_t owner, gid_t group) = 0;
  // Sets the file's permission bits (fchmod).
  [[nodiscard]] virtual boost::system::error_code SetMode(mode_t mode) = 0;
  // Flushes the file's content and attributes to stable storage (fsync).
  [[nodiscard]] virtual boost::system::error_code Sync() = 0;
  // Closes the file; the file is closed also when this fails. Every later
  // step on it fails.
  [[nodiscard]] virtual boost::system::error_code Close() = 0;
};

// The seam. Paths are boost::filesystem::path with a UTF-8 narrow form.
// Implementations are safe for concurrent use; the files they open are not.
class FileSystem {
 public:
  FileSystem() = default;
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // Creates the directory and every missing parent; nothing when it exists.
  // A non-directory in the way is an error.
  [[nodiscard]] virtual boost::system::error_code CreateDirectories(
      const boost::filesystem::path& path) = 0;
  // What is at `path`, following links. Absence (also a parent that is not
  // a directory) is kNone without an error; any other failure to read the
  // status is an error.
  [[nodiscard]] virtual boost::system::error_code Status(const boost::filesystem::path& path,
                                                         FileType& type) = 0;
  // The same without following a final link: a link is kOther.
  [[nodiscard]] virtual boost::system::error_code LinkStatus(const boost::filesystem::path& path,
                                                             FileType& type) = 0;
  // Removes a file (or link; a directory is refused). `removed` says whether
  // anything was there; absence is no error.
  [[nodiscard]] virtual boost::system::error_code RemoveFile(const boost::filesystem::path& path,
                                                             bool& removed) = 0;
  // Renames `from` to `to`, replacing what is at `to` (POSIX rename).
  [[nodiscard]] virtual boost::system::error_code Rename(const boost::filesystem::path& from,
                                                         const boost::filesystem::path& to) = 0;
  // Renames `from` to `to` only if nothing is at `to`: otherwise EEXIST and
  // nothing changes. Never replaces, also not when something appears at
  // `to` meanwhile. Where the filesystem lacks RENAME_NOREPLACE, a hard link
  // to `to` and the removal of `from` stand in for it: they never replace
  // either, but cannot move a directory.
  [[nodiscard]] virtual boost::system::error_code RenameNoReplace(
      const boost::filesystem::path& from, const boost::filesystem::path& to) = 0;
  // Opens a file for reading, in binary mode; the caller owns the file.
  [[nodiscard]] virtual boost::system::error_code OpenForReading(
      const boost::filesystem::path& path, std::unique_ptr<ReadableFile>& file) = 0;
  // Opens a file for writing, in binary mode, creating it or truncating it;
  // the caller owns the file. A final link is refused (not followed). The
  // file is readable and writable by its owner alone (0600) from before the
  // first byte is written: created so, or set so at once when it existed.
  [[nodiscard]] virtual boost::system::error_code OpenForWriting(
      const boost::filesystem::path& path, std::unique_ptr<WritableFile>& file) = 0;
  // Flushes a directory's entries to stable storage, so that a rename or
  // creation inside it survives a crash.
  [[nodiscard]] virtual boost::system::error_code SyncDirectory(
      const boost::filesystem::path& path) = 0;
};

// The operating system's filesystem. Lives as long as the process.
FileSystem& DefaultFileSystem() noexcept;

// The seam every filesystem step of the library goes through: the default
// one unless a test installed another. Safe for concurrent use.
FileSystem& ActiveFileSystem() noexcept;

// Makes `file_system` (null: the default one) the active seam and answers
// the one it replaces, for the caller to put back. For tests: install before
// the threads that use it start, and keep it alive until it is replaced.
FileSystem* SetActiveFileSystem(FileSystem* file_system) noexcept;

}  // namespace halvern::platform
