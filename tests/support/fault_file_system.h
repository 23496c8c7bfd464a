// A filesystem seam for tests: records every step, fails a chosen one, and
// runs a test's action just before a chosen one.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "platform/file_system.h"
#include "platform/mutex.h"

namespace halvern::test {

// One step as the fault layer saw it: its kind, the path it named (for a
// file's steps, the path the file was opened by) and, for a rename, where to.
struct FileStepRecord {
  platform::FileStep kind;
  boost::filesystem::path path;
  boost::filesystem::path target;
  bool operator==(const FileStepRecord&) const = default;
};

std::string_view FileStepName(platform::FileStep kind);
// Every kind of step, in the enumeration's order.
std::vector<platform::FileStep> AllFileSteps();
void PrintTo(const FileStepRecord& step, std::ostream* os);

// The permission bits (st_mode & 07777) of what is at `path`, not following
// a final link; a failed test and 0 when there is nothing to read.
mode_t ModeOf(const boost::filesystem::path& path);

class FaultDirectory;
class FaultPinnedFile;
class FaultReadableFile;
class FaultWritableFile;

// Wraps another seam (the default one unless given) and is the active seam
// for its lifetime, putting the previous one back when it goes; install it
// before the threads that use it start. Calls of each kind are counted from
// 1, every call (also a failed one) is recorded in order, a step of an open
// directory with the directory's path joined with the name it names, and an
// action set for a call runs before it, outside the lock, so it may use the
// seam. Safe for concurrent use: `mutex_` guards the records, counts, faults,
// actions and the space it answers. The files and directories it opens must
// not outlive it. To wrap another fault layer, pass it as a
// platform::FileSystem& (copying is deleted).
class FaultFileSystem final : public platform::FileSystem {
 public:
  // For RunBefore: every call of the kind.
  static constexpr int kEveryCall = 0;
  // Given the path the step names.
  using Action = std::function<void(const boost::filesystem::path&)>;

  explicit FaultFileSystem(platform::FileSystem& base = platform::DefaultFileSystem());
  ~FaultFileSystem() override;

  // The `nth` call of `kind` does nothing and answers `error` (an errno).
  void FailCall(platform::FileStep kind, int nth, int error);
  // Runs `action` just before the `nth` call of `kind` (or every call).
  void RunBefore(platform::FileStep kind, int nth, Action action);
  // Every later Directory::AvailableSpace that does not fail answers
  // `bytes`, whatever the filesystem has.
  void AnswerAvailableSpace(std::uint64_t bytes);
  // Every step so far, in order.
  std::vector<FileStepRecord> Steps() const;
  // How many calls of `kind` there were.
  int CallCount(platform::FileStep kind) const;

  boost::system::error_code Identify(const boost::filesystem::path& path,
                                     platform::FileStatus& status) override;
  boost::system::error_code Status(const boost::filesystem::path& path,
                                   platform::FileType& type) override;
  boost::system::error_code OpenDirectory(const boost::filesystem::path& path,
                                          std::unique_ptr<platform::Directory>& directory) override;

 private:
  friend class FaultDirectory;
  friend class FaultPinnedFile;
  friend class FaultReadableFile;
  friend class FaultWritableFile;

  struct ScheduledAction {
    platform::FileStep kind;
    int nth;
    Action action;
  };

  using Step = std::function<boost::system::error_code()>;

  // Counts and records a call, runs its actions, then answers its fault or,
  // when it has none, what `step` (the wrapped seam's step) answers.
  boost::system::error_code Pass(platform::FileStep kind, const boost::filesystem::path& path,
                                 const Step& step, const boost::filesystem::path& target = {});
  // What AnswerAvailableSpace set, if anything.
  std::optional<std::uint64_t> AvailableSpaceAnswer() const;
  // The actions due at call `nth` of `kind`.
  std::vector<Action> ActionsDueLocked(platform::FileStep kind, int nth) const
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  // Constant after construction.
  platform::FileSystem& base_;
  platform::FileSystem* previous_ = nullptr;

  mutable Mutex mutex_;
  std::vector<FileStepRecord> steps_ GUARDED_BY(mutex_);
  std::map<platform::FileStep, int> calls_ GUARDED_BY(mutex_);
  std::map<std::pair<platform::FileStep, int>, int> faults_ GUARDED_BY(mutex_);
  std::vector<ScheduledAction> actions_ GUARDED_BY(mutex_);
  std::optional<std::uint64_t> available_space_ GUARDED_BY(mutex_);
};

}  // namespace halvern::test
