#include "support/fault_file_system.h"

#include <sys/stat.h>

#include <boost/system/error_code.hpp>
#include <gtest/gtest.h>

namespace halvern::test {

using platform::FileStep;
namespace fs = boost::filesystem;

std::vector<FileStep> AllFileSteps() {
  std::vector<FileStep> kinds;
  for (int kind = static_cast<int>(platform::kFirstFileStep);
       kind <= static_cast<int>(platform::kLastFileStep); ++kind) {
    kinds.push_back(static_cast<FileStep>(kind));
  }
  return kinds;
}

std::string_view FileStepName(FileStep kind) {
  switch (kind) {
    case FileStep::kIdentify: return "Identify";
    case FileStep::kStatus: return "Status";
    case FileStep::kOpenDirectory: return "OpenDirectory";
    case FileStep::kStatusAt: return "StatusAt";
    case FileStep::kMakeDirectory: return "MakeDirectory";
    case FileStep::kListDirectory: return "ListDirectory";
    case FileStep::kRemoveFile: return "RemoveFile";
    case FileStep::kRename: return "Rename";
    case FileStep::kRenameNoReplace: return "RenameNoReplace";
    case FileStep::kOpenForReading: return "OpenForReading";
    case FileStep::kOpenForWriting: return "OpenForWriting";
    case FileStep::kSyncDirectory: return "SyncDirectory";
    case FileStep::kSetDirectoryOwner: return "SetDirectoryOwner";
    case FileStep::kRestrictDirectory: return "RestrictDirectory";
    case FileStep::kAvailableSpace: return "AvailableSpace";
    case FileStep::kOpenForStatus: return "OpenForStatus";
    case FileStep::kRead: return "Read";
    case FileStep::kGetStatus: return "GetStatus";
    case FileStep::kPinnedStatus: return "PinnedStatus";
    case FileStep::kWrite: return "Write";
    case FileStep::kSetOwner: return "SetOwner";
    case FileStep::kSetMode: return "SetMode";
    case FileStep::kSync: return "Sync";
    case FileStep::kClose: return "Close";
    case FileStep::kOpenMadeDirectory: return "OpenMadeDirectory";
    case FileStep::kOpenUnnamedForWriting: return "OpenUnnamedForWriting";
    case FileStep::kGetWritableStatus: return "GetWritableStatus";
    case FileStep::kLinkAs: return "LinkAs";
  }
  return "unknown step";
}

void PrintTo(const FileStepRecord& step, std::ostream* os) {
  *os << FileStepName(step.kind) << "(" << step.path;
  if (!step.target.empty()) *os << " -> " << step.target;
  *os << ")";
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "no status of " << path;
    return 0;
  }
  return st.st_mode & 07777;
}

// A readable file of the wrapped seam whose steps pass the fault layer.
class FaultReadableFile final : public platform::ReadableFile {
 public:
  FaultReadableFile(FaultFileSystem& owner, fs::path path, std::unique_ptr<ReadableFile> base)
      : owner_(owner), path_(std::move(path)), base_(std::move(base)) {}

  boost::system::error_code Read(char* buffer, std::size_t size, std::size_t& count) override {
    count = 0;  // also when the step is failed here
    return owner_.Pass(FileStep::kRead, path_, [&] { return base_->Read(buffer, size, count); });
  }
  boost::system::error_code GetStatus(platform::FileStatus& status) override {
    status = platform::FileStatus{};
    return owner_.Pass(FileStep::kGetStatus, path_, [&] { return base_->GetStatus(status); });
  }

 private:
  FaultFileSystem& owner_;
  const fs::path path_;
  const std::unique_ptr<ReadableFile> base_;
};

// A pinned file of the wrapped seam whose steps pass the fault layer.
class FaultPinnedFile final : public platform::PinnedFile {
 public:
  FaultPinnedFile(FaultFileSystem& owner, fs::path path, std::unique_ptr<PinnedFile> base)
      : owner_(owner), path_(std::move(path)), base_(std::move(base)) {}

  boost::system::error_code GetStatus(platform::FileStatus& status) override {
    status = platform::FileStatus{};
    return owner_.Pass(FileStep::kPinnedStatus, path_, [&] { return base_->GetStatus(status); });
  }

 private:
  FaultFileSystem& owner_;
  const fs::path path_;
  const std::unique_ptr<PinnedFile> base_;
};

// A writable file of the wrapped seam whose steps pass the fault layer. An
// unnamed file's steps name its directory.
class FaultWritableFile final : public platform::WritableFile {
 public:
  FaultWritableFile(FaultFileSystem& owner, fs::path path, fs::path directory,
                    std::unique_ptr<WritableFile> base)
      : owner_(owner), path_(std::move(path)), directory_(std::move(directory)),
        base_(std::move(base)) {}

  boost::system::error_code Write(const char* data, std::size_t size) override {
    return owner_.Pass(FileStep::kWrite, path_, [&] { return base_->Write(data, size); });
  }
  boost::system::error_code SetOwner(uid_t owner, gid_t group) override {
    return owner_.Pass(FileStep::kSetOwner, path_, [&] { return base_->SetOwner(owner, group); });
  }
  boost::system::error_code SetMode(mode_t mode) override {
    return owner_.Pass(FileStep::kSetMode, path_, [&] { return base_->SetMode(mode); });
  }
  boost::system::error_code Sync() override {
    return owner_.Pass(FileStep::kSync, path_, [&] { return base_->Sync(); });
  }
  boost::system::error_code Close() override {
    return owner_.Pass(FileStep::kClose, path_, [&] { return base_->Close(); });
  }
  boost::system::error_code GetStatus(platform::FileStatus& status) override {
    status = platform::FileStatus{};
    return owner_.Pass(FileStep::kGetWritableStatus, path_,
                       [&] { return base_->GetStatus(status); });
  }
  boost::system::error_code LinkAs(const fs::path& name) override {
    return owner_.Pass(
        FileStep::kLinkAs, path_, [&] { return base_->LinkAs(name); }, directory_ / name);
  }

 private:
  FaultFileSystem& owner_;
  const fs::path path_;
  const fs::path directory_;
  const std::unique_ptr<WritableFile> base_;
};

// A directory of the wrapped seam whose steps pass the fault layer.
class FaultDirectory final : public platform::Directory {
 public:
  FaultDirectory(FaultFileSystem& owner, fs::path path, std::unique_ptr<Directory> base)
      : owner_(owner), path_(std::move(path)), base_(std::move(base)) {}

  boost::system::error_code Status(const fs::path& name, platform::FileStatus& status) override {
    status = platform::FileStatus{};
    return owner_.Pass(FileStep::kStatusAt, path_ / name, [&] { return base_->Status(name, status); });
  }
  boost::system::error_code OpenDirectory(const fs::path& name,
                                          std::unique_ptr<Directory>& directory) override {
    return Opened(FileStep::kOpenDirectory, name, directory,
                  [&](std::unique_ptr<Directory>& opened) { return base_->OpenDirectory(name, opened); });
  }
  boost::system::error_code MakeDirectoryEntry(const fs::path& name,
                                               platform::BirthClockReading& since) override {
    since = platform::BirthClockReading{};
    return owner_.Pass(FileStep::kMakeDirectory, path_ / name,
                       [&] { return base_->MakeDirectoryEntry(name, since); });
  }
  boost::system::error_code OpenMadeDirectory(const fs::path& name,
                                              const platform::BirthClockReading& since,
                                              std::unique_ptr<Directory>& made) override {
    return Opened(FileStep::kOpenMadeDirectory, name, made, [&](std::unique_ptr<Directory>& opened) {
      return base_->OpenMadeDirectory(name, since, opened);
    });
  }
  boost::system::error_code List(std::vector<std::string>& names) override {
    names.clear();
    return owner_.Pass(FileStep::kListDirectory, path_, [&] { return base_->List(names); });
  }
  boost::system::error_code OpenForReading(const fs::path& name,
                                           std::unique_ptr<platform::ReadableFile>& file) override {
    file.reset();
    return owner_.Pass(FileStep::kOpenForReading, path_ / name, [&] {
      std::unique_ptr<platform::ReadableFile> opened;
      const boost::system::error_code error = base_->OpenForReading(name, opened);
      if (!error) file = std::make_unique<FaultReadableFile>(owner_, path_ / name, std::move(opened));
      return error;
    });
  }
  boost::system::error_code OpenForWriting(const fs::path& name,
                                           std::unique_ptr<platform::WritableFile>& file) override {
    file.reset();
    return owner_.Pass(FileStep::kOpenForWriting, path_ / name, [&] {
      std::unique_ptr<platform::WritableFile> opened;
      const boost::system::error_code error = base_->OpenForWriting(name, opened);
      if (!error) {
        file = std::make_unique<FaultWritableFile>(owner_, path_ / name, path_, std::move(opened));
      }
      return error;
    });
  }
  boost::system::error_code OpenUnnamedForWriting(
      std::unique_ptr<platform::WritableFile>& file) override {
    file.reset();
    return owner_.Pass(FileStep::kOpenUnnamedForWriting, path_, [&] {
      std::unique_ptr<platform::WritableFile> opened;
      const boost::system::error_code error = base_->OpenUnnamedForWriting(opened);
      if (!error) file = std::make_unique<FaultWritableFile>(owner_, path_, path_, std::move(opened));
      return error;
    });
  }
  boost::system::error_code OpenForStatus(const fs::path& name,
                                          std::unique_ptr<platform::PinnedFile>& file) override {
    file.reset();
    return owner_.Pass(FileStep::kOpenForStatus, path_ / name, [&] {
      std::unique_ptr<platform::PinnedFile> opened;
      const boost::system::error_code error = base_->OpenForStatus(name, opened);
      if (!error) file = std::make_unique<FaultPinnedFile>(owner_, path_ / name, std::move(opened));
      return error;
    });
  }
  boost::system::error_code RemoveFile(const fs::path& name, bool& removed) override {
    removed = false;
    return owner_.Pass(FileStep::kRemoveFile, path_ / name,
                       [&] { return base_->RemoveFile(name, removed); });
  }
  boost::system::error_code Rename(const fs::path& from, const fs::path& to) override {
    return owner_.Pass(
        FileStep::kRename, path_ / from, [&] { return base_->Rename(from, to); }, path_ / to);
  }
  boost::system::error_code RenameNoReplace(const fs::path& from, const fs::path& to) override {
    return owner_.Pass(
        FileStep::kRenameNoReplace, path_ / from, [&] { return base_->RenameNoReplace(from, to); },
        path_ / to);
  }
  boost::system::error_code Sync() override {
    return owner_.Pass(FileStep::kSyncDirectory, path_, [&] { return base_->Sync(); });
  }
  boost::system::error_code SetOwner(uid_t owner, gid_t group) override {
    return owner_.Pass(FileStep::kSetDirectoryOwner, path_,
                       [&] { return base_->SetOwner(owner, group); });
  }
  boost::system::error_code RestrictToOwner() override {
    return owner_.Pass(FileStep::kRestrictDirectory, path_, [&] { return base_->RestrictToOwner(); });
  }
  boost::system::error_code AvailableSpace(std::uint64_t& bytes) override {
    bytes = 0;
    return owner_.Pass(FileStep::kAvailableSpace, path_, [&] {
      if (const std::optional<std::uint64_t> answer = owner_.AvailableSpaceAnswer()) {
        bytes = *answer;
        return boost::system::error_code();
      }
      return base_->AvailableSpace(bytes);
    });
  }

 private:
  using Open = std::function<boost::system::error_code(std::unique_ptr<Directory>&)>;

  // A step that opens a subdirectory, which then passes the layer too.
  boost::system::error_code Opened(FileStep kind, const fs::path& name,
                                   std::unique_ptr<Directory>& directory, const Open& open) {
    directory.reset();
    const fs::path path = path_ / name;
    return owner_.Pass(kind, path, [&] {
      std::unique_ptr<Directory> opened;
      const boost::system::error_code error = open(opened);
      if (!error) directory = std::make_unique<FaultDirectory>(owner_, path, std::move(opened));
      return error;
    });
  }

  FaultFileSystem& owner_;
  const fs::path path_;
  const std::unique_ptr<Directory> base_;
};

FaultFileSystem::FaultFileSystem(platform::FileSystem& base) : base_(base) {
  previous_ = platform::SetActiveFileSystem(this);
}

FaultFileSystem::~FaultFileSystem() { platform::SetActiveFileSystem(previous_); }

void FaultFileSystem::FailCall(FileStep kind, int nth, int error) {
  MutexLock lock(&mutex_);
  faults_[{kind, nth}] = error;
}

void FaultFileSystem::AnswerAvailableSpace(std::uint64_t bytes) {
  MutexLock lock(&mutex_);
  available_space_ = bytes;
}

std::optional<std::uint64_t> FaultFileSystem::AvailableSpaceAnswer() const {
  MutexLock lock(&mutex_);
  return available_space_;
}

void FaultFileSystem::RunBefore(FileStep kind, int nth, Action action) {
  MutexLock lock(&mutex_);
  actions_.push_back(ScheduledAction{kind, nth, std::move(action)});
}

std::vector<FileStepRecord> FaultFileSystem::Steps() const {
  MutexLock lock(&mutex_);
  return steps_;
}

int FaultFileSystem::CallCount(FileStep kind) const {
  MutexLock lock(&mutex_);
  const auto it = calls_.find(kind);
  return it == calls_.end() ? 0 : it->second;
}

std::vector<FaultFileSystem::Action> FaultFileSystem::ActionsDueLocked(FileStep kind,
                                                                       int nth) const {
  std::vector<Action> due;
  for (const ScheduledAction& scheduled : actions_) {
    if (scheduled.kind == kind && (scheduled.nth == kEveryCall || scheduled.nth == nth)) {
      due.push_back(scheduled.action);
    }
  }
  return due;
}

boost::system::error_code FaultFileSystem::Pass(FileStep kind, const fs::path& path,
                                                const Step& step, const fs::path& target) {
  std::vector<Action> due;
  int error = 0;
  {
    MutexLock lock(&mutex_);
    const int nth = ++calls_[kind];
    steps_.push_back(FileStepRecord{kind, path, target});
    due = ActionsDueLocked(kind, nth);
    const auto fault = faults_.find({kind, nth});
    if (fault != faults_.end()) error = fault->second;
  }
  for (const Action& action : due) action(path);
  if (error != 0) return boost::system::error_code(error, boost::system::system_category());
  return step();
}

boost::system::error_code FaultFileSystem::Identify(const fs::path& path,
                                                    platform::FileStatus& status) {
  status = platform::FileStatus{};
  return Pass(FileStep::kIdentify, path, [&] { return base_.Identify(path, status); });
}

boost::system::error_code FaultFileSystem::Status(const fs::path& path, platform::FileType& type) {
  type = platform::FileType::kNone;
  return Pass(FileStep::kStatus, path, [&] { return base_.Status(path, type); });
}

boost::system::error_code FaultFileSystem::OpenDirectory(
    const fs::path& path, std::unique_ptr<platform::Directory>& directory) {
  directory.reset();
  return Pass(FileStep::kOpenDirectory, path, [&] {
    std::unique_ptr<platform::Directory> opened;
    const boost::system::error_code error = base_.OpenDirectory(path, opened);
    if (!error) directory = std::make_unique<FaultDirectory>(*this, path, std::move(opened));
    return error;
  });
}

}  // namespace halvern::test
