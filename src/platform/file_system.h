// The filesystem steps of the file event's identity read, delete,
// quarantine, restore and disarmed copies. They all go through one seam, so
// that a test can make any step fail with a chosen error and see the order
// in which the steps were taken.
//
// Paths are resolved without following a symbolic link in any component,
// and every change is made relative to a directory opened so: a name
// swapped for a link, or a directory of the path swapped for one, is never
// followed, and no path limit applies beyond the filesystem's own (a path
// too long for one call is resolved a component at a time).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

namespace halvern::platform {

// What a status query found. A symbolic link is kOther.
enum class FileType { kNone, kRegular, kDirectory, kOther };

// Which file a name refers to: two names refer to one file exactly when
// their identities are equal (the file ID where files carry one). Here:
// device and inode, and for a regular file its birth time and the
// filesystem's handle of it where the filesystem gives them. An inode
// number is free again as soon as its file goes, and a file made next at
// the same name often gets it, within the same tick of the birth clock;
// the handle carries the inode's generation, drawn anew for each file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t birth_seconds = 0;  // both 0 where no birth time is recorded
  std::uint32_t birth_nanoseconds = 0;
  int handle_type = 0;  // handle_size 0 where there is no handle
  std::uint32_t handle_size = 0;
  std::array<unsigned char, 128> handle{};
  bool operator==(const FileIdentity&) const = default;
};

// Owner, group and mode (every bit of st_mode & 07777) of a file.
struct FilePermissions {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};

// When a file last changed, and its size. Content rewritten in place keeps
// the identity but moves the stamp: every write, truncation, change of mode,
// owner or link count sets the status change time, which no caller can set
// back.
struct FileStamp {
  std::int64_t change_seconds = 0;
  std::uint32_t change_nanoseconds = 0;
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// What is at a name, read without following a link.
struct FileStatus {
  FileType type = FileType::kNone;
  FileIdentity identity;
  FilePermissions permissions;
  FileStamp stamp;
  std::uint64_t link_count = 0;  // the names that refer to the file
};

// The clock that stamps a new file's birth (the coarse realtime clock, which
// a birth time never precedes), read before a directory is made: a
// directory born before it was not made by that call.
struct BirthClockReading {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// One value per kind of step, so that a fault layer can count and fail them.
enum class FileStep {
  kIdentify,               // FileSystem::Identify
  kStatus,                 // FileSystem::Status
  kOpenDirectory,          // FileSystem::OpenDirectory, Directory::OpenDirectory
  kStatusAt,               // Directory::Status
  kMakeDirectory,          // Directory::MakeDirectoryEntry
  kOpenMadeDirectory,      // Directory::OpenMadeDirectory
  kListDirectory,          // Directory::List
  kRemoveFile,             // Directory::RemoveFile
  kRename,                 // Directory::Rename
  kRenameNoReplace,        // Directory::RenameNoReplace
  kOpenForReading,         // Directory::OpenForReading
  kOpenForWriting,         // Directory::OpenForWriting
  kOpenUnnamedForWriting,  // Directory::OpenUnnamedForWriting
  kOpenForStatus,          // Directory::OpenForStatus
  kSyncDirectory,          // Directory::Sync
  kSetDirectoryOwner,      // Directory::SetOwner
  kRestrictDirectory,      // Directory::RestrictToOwner
  kAvailableSpace,         // Directory::AvailableSpace
  kRead,                   // ReadableFile::Read
  kGetStatus,              // ReadableFile::GetStatus
  kPinnedStatus,           // PinnedFile::GetStatus
  kWrite,                  // WritableFile::Write
  kSetOwner,               // WritableFile::SetOwner
  kSetMode,                // WritableFile::SetMode
  kSync,                   // WritableFile::Sync
  kClose,                  // WritableFile::Close
  kGetWritableStatus,      // WritableFile::GetStatus
  kLinkAs,                 // WritableFile::LinkAs
};

// The first and the last kind of step: every kind lies between them.
inline constexpr FileStep kFirstFileStep = FileStep::kIdentify;
inline constexpr FileStep kLastFileStep = FileStep::kLinkAs;

// The failure rule of the seam, stated once: every step answers an error
// code (system category, errno values) and never throws for a filesystem
// failure (only std::bad_alloc). On failure an out-parameter holds its empty
// value: kNone, false, an empty list or a null object. A symbolic link where
// a directory or a file is to be opened is ELOOP.

// Whether `error` is the errno value `value`, as the seam reports it.
inline bool IsErrno(const boost::system::error_code& error, int value) noexcept {
  return error.value() == value && error.category() == boost::system::system_category();
}

// A file open for reading. It reads ahead in large units, whatever sizes
// are asked for. Destruction closes it. Needs external synchronisation: one
// thread at a time.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;

  // Reads up to `size` bytes into `buffer`; fewer only at the end of the
  // file, none once there. `count` says how many bytes arrived, also on
  // failure (the bytes read before it).
  [[nodiscard]] virtual boost::system::error_code Read(char* buffer, std::size_t size,
                                                       std::size_t& count) = 0;
  // What the open file is: its type, identity, owner, group and mode.
  [[nodiscard]] virtual boost::system::error_code GetStatus(FileStatus& status) = 0;
};

// A file held by a path descriptor: none of its content is opened, but it
// stays the same file whatever becomes of the name it was opened by, so its
// status tells later what happened to it (its link count once a name went,
// say). Destruction closes it. Needs external synchronisation: one thread
// at a time.
class PinnedFile {
 public:
  virtual ~PinnedFile() = default;

  // What the file is now: type, identity, owner, group, mode, stamp and
  // link count (0 once its last name went).
  [[nodiscard]] virtual boost::system::error_code GetStatus(FileStatus& status) = 0;
};

// A file open for writing. It writes behind in large units: bytes written
// may be held until a unit fills, and are always on the file before
// SetOwner, SetMode, Sync, Close and LinkAs act (a failure to write them is
// then their answer, and that of every later one of these steps on the open
// file). Destruction without Close closes it silently, dropping any error
// and what is held. Needs external synchronisation: one thread at a time.
class WritableFile {
 public:
  virtual ~WritableFile() = default;

  // Writes all `size` bytes, or holds them; on failure an unknown part of
  // them (and of those held before) is written.
  [[nodiscard]] virtual boost::system::error_code Write(const char* data, std::size_t size) = 0;
  // What the open file is: its type, identity, owner, group and mode. A
  // name that refers to it later has its identity.
  [[nodiscard]] virtual boost::system::error_code GetStatus(FileStatus& status) = 0;
  // Gives the file this owner and group (fchown).
  [[nodiscard]] virtual boost::system::error_code SetOwner(uid_t owner, gid_t group) = 0;
  // Sets the file's permission bits (fchmod).
  [[nodiscard]] virtual boost::system::error_code SetMode(mode_t mode) = 0;
  // Flushes the file's content and attributes to stable storage (fsync).
  [[nodiscard]] virtual boost::system::error_code Sync() = 0;
  // Closes the file; the file is closed also when this fails. Every later
  // step on it fails but LinkAs.
  [[nodiscard]] virtual boost::system::error_code Close() = 0;
  // Gives a file of OpenUnnamedForWriting the name `name` in the directory
  // it was made in, before or after Close (the file is held until its
  // destruction). Never replaces: EEXIST when anything is at `name`, also
  // when it appeared meanwhile. EINVAL for a file that has a name.
  [[nodiscard]] virtual boost::system::error_code LinkAs(const boost::filesystem::path& name) = 0;
};

// An open directory: every step names one entry of it (a single path
// component), so what the directory's path refers to later no longer
// matters. Destruction closes it. Needs external synchronisation.
class Directory {
 public:
  virtual ~Directory() = default;

  // What `name` is, not following a link. Absence is kNone without an
  // error.
  [[nodiscard]] virtual boost::system::error_code Status(const boost::filesystem::path& name,
                                                         FileStatus& status) = 0;
  // The subdirectory `name`: ELOOP for a link, ENOTDIR for another kind.
  [[nodiscard]] virtual boost::system::error_code OpenDirectory(
      const boost::filesystem::path& name, std::unique_ptr<Directory>& directory) = 0;
  // Makes the subdirectory `name`, readable, writable and searchable by its
  // owner alone whatever the umask, and opens it: MakeDirectoryEntry, then
  // OpenMadeDirectory. EEXIST when anything is at `name`; ESTALE when what
  // the name holds once opened is not the directory made (another was moved
  // into its place): that one is left as it is. Its entry is not yet on
  // stable storage: Sync this directory.
  [[nodiscard]] boost::system::error_code MakeDirectory(const boost::filesystem::path& name,
                                                        std::unique_ptr<Directory>& made);
  // Makes the subdirectory `name` (its mode narrowed by the umask), having
  // read the birth clock into `since` just before. EEXIST when anything is
  // at `name`.
  [[nodiscard]] virtual boost::system::error_code MakeDirectoryEntry(
      const boost::filesystem::path& name, BirthClockReading& since) = 0;
  // Opens the subdirectory `name` that this process made after `since`,
  // and makes it owner-only (0700). It must be shown to be that directory:
  // owned by the effective user, empty, and born no earlier than `since`;
  // otherwise ESTALE, and nothing of it is changed. Where the filesystem
  // records no birth time nothing shows it: ESTALE too.
  [[nodiscard]] virtual boost::system::error_code OpenMadeDirectory(
      const boost::filesystem::path& name, const BirthClockReading& since,
      std::unique_ptr<Directory>& made) = 0;
  // The names of the entries, without "." and "..", in no order.
  [[nodiscard]] virtual boost::system::error_code List(std::vector<std::string>& names) = 0;
  // Opens the regular file `name` for reading, in binary mode; a link is
  // refused, and opening never blocks (a FIFO in its place opens, and
  // GetStatus tells what it is). The caller owns the file.
  [[nodiscard]] virtual boost::system::error_code OpenForReading(
      const boost::filesystem::path& name, std::unique_ptr<ReadableFile>& file) = 0;
  // Makes `name` a new, empty file and opens it for writing, in binary
  // mode. Whatever stands at the name is first removed as an entry (a
  // directory is refused, a link is refused with ELOOP): an existing file
  // is never written through or truncated, since it might be a second name
  // of a file someone else owns. The new file is readable and writable by
  // its owner alone (0600) from before the first byte is written. The
  // caller owns the file.
  [[nodiscard]] virtual boost::system::error_code OpenForWriting(
      const boost::filesystem::path& name, std::unique_ptr<WritableFile>& file) = 0;
  // Makes a new file in this directory that has no name until its LinkAs,
  // open for writing, in binary mode, owner-only (0600) as OpenForWriting's.
  // A crash before the link leaves nothing behind. EOPNOTSUPP where the
  // filesystem cannot make one (EISDIR or EINVAL where the kernel cannot).
  // The caller owns the file.
  [[nodiscard]] virtual boost::system::error_code OpenUnnamedForWriting(
      std::unique_ptr<WritableFile>& file) = 0;
  // Holds whatever is at `name` without following it and without opening
  // its content: a link or a directory is held itself, nothing is read, no
  // permission on the file is needed, and a FIFO or a device is not opened.
  // ENOENT when nothing is there. The caller owns the file.
  [[nodiscard]] virtual boost::system::error_code OpenForStatus(
      const boost::filesystem::path& name, std::unique_ptr<PinnedFile>& file) = 0;
  // Removes the entry `name` (a link itself, never what it points to; a
  // directory is refused). `removed` says whether anything was there;
  // absence is no error.
  [[nodiscard]] virtual boost::system::error_code RemoveFile(const boost::filesystem::path& name,
                                                             bool& removed) = 0;
  // Renames `from` to `to` in this directory, replacing what is at `to`.
  [[nodiscard]] virtual boost::system::error_code Rename(const boost::filesystem::path& from,
                                                         const boost::filesystem::path& to) = 0;
  // Renames `from` to `to` in this directory only if nothing is at `to`:
  // otherwise EEXIST and nothing changes. Never replaces, also not when
  // something appears at `to` meanwhile. Where the filesystem lacks
  // RENAME_NOREPLACE, a hard link to `to` and the removal of `from` stand in
  // for it: they never replace either, but cannot move a directory.
  [[nodiscard]] virtual boost::system::error_code RenameNoReplace(
      const boost::filesystem::path& from, const boost::filesystem::path& to) = 0;
  // Flushes the directory's entries to stable storage, so that a rename,
  // creation or removal inside it survives a crash.
  [[nodiscard]] virtual boost::system::error_code Sync() = 0;
  // Gives the directory this owner and group (fchown).
  [[nodiscard]] virtual boost::system::error_code SetOwner(uid_t owner, gid_t group) = 0;
  // Restricts the directory to its owner: it must be owned by the effective
  // user (EPERM otherwise); its mode becomes 0700.
  [[nodiscard]] virtual boost::system::error_code RestrictToOwner() = 0;
  // The bytes that the process may still write to the directory's
  // filesystem without the space reserved for the superuser (statvfs's
  // available blocks), so that what the library writes never takes the
  // last of it.
  [[nodiscard]] virtual boost::system::error_code AvailableSpace(std::uint64_t& bytes) = 0;
};

// The seam. Paths are boost::filesystem::path with a UTF-8 narrow form.
// Implementations are safe for concurrent use; what they open is not.
class FileSystem {
 public:
  FileSystem() = default;
  virtual ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // What is at `path`, resolved with no link in any component, the last
  // included: one resolution and one status. Absence is ENOENT, a link on
  // the way ELOOP.
  [[nodiscard]] virtual boost::system::error_code Identify(const boost::filesystem::path& path,
                                                           FileStatus& status) = 0;
  // What is at `path`, following links. Absence (also a parent that is not
  // a directory) is kNone without an error; any other failure to read the
  // status is an error.
  [[nodiscard]] virtual boost::system::error_code Status(const boost::filesystem::path& path,
                                                         FileType& type) = 0;
  // Opens the directory at `path`, resolved with no link in any component:
  // ELOOP for a link on the way, ENOTDIR for a non-directory, ENOENT when a
  // level is missing. A relative path starts at the working directory.
  [[nodiscard]] virtual boost::system::error_code OpenDirectory(
      const boost::filesystem::path& path, std::unique_ptr<Directory>& directory) = 0;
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
