#include "file_protection/file_protection_fixture.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/filesystem/operations.hpp>

#include "common/data_dir_names.h"
#include "common/result_codes.h"
#include "drovix_control.h"
#include "file_protection/disarm_copy.h"
#include "file_protection/pending_scan_entries.h"
#include "interface/host_log.h"
#include "interface/instance.h"
#include "platform/directories.h"
#include "platform/directory_security.h"
#include "platform/path.h"
#include "scanner/pending_scans.h"
#include "scanner/scanner.h"
#include "scanner/scanner_fixture.h"

namespace halvern::test {

namespace fs = boost::filesystem;

LogCapture::Installer ViaSetLogger() {
  return [](HvOnLogEvent callback) { SetLogger(callback); };
}

// XOR with one mask undoes itself, so applying this to disarmed content gives the original back.
// The cast to unsigned char keeps a negative char from being sign-extended.
std::string Disarmed(std::string content) {
  for (char& c : content) c = static_cast<char>(static_cast<unsigned char>(c) ^ kDisarmMask);
  return content;
}

std::string ErrorText(int error) {
  return boost::system::error_code(error, boost::system::system_category()).message();
}

// The open calls return an error that is false on success. If a parent directory cannot be opened,
// the matching pointer in the result stays empty, so callers must test both before use.
CopyFiles OpenCopyFiles(const fs::path& source, const fs::path& destination) {
  platform::FileSystem& files = platform::ActiveFileSystem();
  CopyFiles copy;
  std::unique_ptr<platform::Directory> from;
  if (!platform::OpenParentDirectory(files, source, from)) {
    static_cast<void>(from->OpenForReading(source.filename(), copy.source));
  }
  std::unique_ptr<platform::Directory> to;
  if (!platform::OpenParentDirectory(files, destination, to)) {
    static_cast<void>(to->OpenForWriting(destination.filename(), copy.destination));
  }
  return copy;
}

bool DisarmCopyByName(const fs::path& source, const fs::path& destination) {
  CopyFiles copy = OpenCopyFiles(source, destination);
  return copy.source && copy.destination && DisarmCopy(*copy.source, *copy.destination);
}

std::optional<ScanEntry> PendingEntry(const std::string& path) {
  const std::optional<PendingAction> pending = PendingScanEntries::Instance().Find(path);
  if (!pending) return std::nullopt;
  return pending->entry;
}

// The checks are not fatal, because a function that returns a value cannot use ASSERT. After a
// failure it still returns an identity, but the test is already marked as failed.
JudgedVersion IdentityOf(const fs::path& path) {
  platform::FileStatus status;
  EXPECT_FALSE(platform::DefaultFileSystem().Identify(path, status)) << path;
  EXPECT_EQ(status.type, platform::FileType::kRegular) << path;
  return JudgedVersion{status.identity, status.stamp};
}

// The callbacks capture this recorder by pointer, so it must outlive their use by the protection
// object.
void EventRecorder::InstallOn(FileProtection& protection, bool with_malware) {
  protection.SetOnFileDownloadedEvent([this](const File& file, DownloadAction& action) {
    Add({"downloaded", file, {}, std::this_thread::get_id()});
    // Add takes and releases the same mutex, so it has to finish before this lock is taken.
    // Locking first would enter the mutex twice on one thread.
    MutexLock lock(&mu_);
    action = download_answer_;
  });
  protection.SetOnScanStartEvent([this](const File& file) {
    Add({"scan_start", file, {}, std::this_thread::get_id()});
  });
  protection.SetOnScanEndEvent([this](const File& file, const ScanResults& results) {
    Add({"scan_end", file, results, std::this_thread::get_id()});
  });
  protection.SetOnScanCancelEvent([this](const File& file) {
    Add({"scan_cancel", file, {}, std::this_thread::get_id()});
  });
  protection.SetOnTokenErrorEvent([this](int32_t code) {
    MutexLock lock(&mu_);
    token_errors_.push_back({code, std::this_thread::get_id()});
  });
  if (!with_malware) {
    // Clears a malware callback left by an earlier install, instead of merely not setting one.
    protection.SetOnMalwareDetectedEvent(nullptr);
    return;
  }
  protection.SetOnMalwareDetectedEvent(
      [this](const File& file, const ScanResults& results, Action& action) {
        Add({"malware", file, results, std::this_thread::get_id()});
        MutexLock lock(&mu_);
        // Until a test sets an answer, the action keeps the value the caller passed in. The cast
        // lets through numbers such as 7 that a test wants to try.
        if (malware_answer_) action = static_cast<Action>(*malware_answer_);
      });
}

void EventRecorder::AnswerDownload(DownloadAction answer) {
  MutexLock lock(&mu_);
  download_answer_ = answer;
}

void EventRecorder::AnswerMalware(int32_t answer) {
  MutexLock lock(&mu_);
  malware_answer_ = answer;
}

// Returns a copy made under the lock, so a test can walk through it while driver threads go on
// recording.
std::vector<RaisedEvent> EventRecorder::Events() {
  MutexLock lock(&mu_);
  return events_;
}

// An empty path selects the events of all files.
std::vector<std::string> EventRecorder::Kinds(const std::string& path) {
  std::vector<std::string> kinds;
  for (const RaisedEvent& event : Events()) {
    if (path.empty() || event.file.path == path) kinds.push_back(event.kind);
  }
  return kinds;
}

std::vector<TokenErrorSeen> EventRecorder::TokenErrors() {
  MutexLock lock(&mu_);
  return token_errors_;
}

// Each try looks at a new snapshot, and the mutex is free between tries, so callbacks can keep
// adding events.
bool EventRecorder::WaitFor(const std::string& kind, const std::string& path) {
  return WaitUntil([&] {
    const std::vector<std::string> kinds = Kinds(path);
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  });
}

void EventRecorder::Add(RaisedEvent event) {
  MutexLock lock(&mu_);
  events_.push_back(std::move(event));
}

void StoresTest::SetUp() {
  DrovixStandin_Reset();
  const fs::path data_dir = temp_ / "data";
  fs::create_directory(data_dir);
  fs::create_directory(data_dir / kProtectedDirName);
  // The directory must exist and be restricted before the stores are opened below.
  ASSERT_TRUE(platform::RestrictDirectoryToOwner(data_dir / kProtectedDirName));
  config_ = FileProtectionConfig(
      EngineSettings{data_dir, temp_.path(), "https://api.example", "token"});
  config_.quarantine_dir = temp_ / "quarantine" / "several" / "levels";
  config_.driver_service_name = "corvane";
  config_.driver_altitude = "320000";
  config_.keep_history = KeepsHistory();
  protection_ = std::make_shared<FileProtection>(config_);
  ASSERT_EQ(protection_->OpenStores(), kOk);
}

void StoresTest::TearDown() {
  protection_->CloseStores();
  protection_.reset();
  // The pending entries live in a process-wide instance and would otherwise show up in the next
  // test.
  PendingScanEntries::Instance().Destroy();
  DrovixStandin_Reset();
}

fs::path StoresTest::WriteTestFile(const std::string& name, const std::string& content,
                                   const std::string& folder) {
  const fs::path directory = temp_ / folder;
  fs::create_directories(directory);
  WriteFile(directory / name, content);
  return directory / name;
}

File StoresTest::FileAt(const fs::path& path) const {
  return File{platform::PathToUtf8(path), kWhereFrom};
}

std::optional<indexer::FileRecord> StoresTest::Row(const fs::path& path) {
  // The local shared pointer keeps the index alive during the lookup even if the stores are closed
  // meanwhile. With no index the answer is the same empty value.
  const std::shared_ptr<indexer::Indexer> index = protection_->Index();
  if (!index) return std::nullopt;
  return index->Get(platform::PathToUtf8(path));
}

void StoresTest::AddRow(const fs::path& path) {
  // A failed ASSERT leaves only this helper; the calling test runs on unless it checks for fatal
  // failures.
  ASSERT_TRUE(protection_->Index()->Add(indexer::FileRecord{platform::PathToUtf8(path), kWhereFrom}));
}

std::vector<ScanEntry> StoresTest::HistoryRows() {
  const std::shared_ptr<ScanHistory> history = protection_->History();
  if (!history) return {};
  ScanFilter everything;
  // The upper time bound is raised to the maximum so that no row is cut off by its time. The query
  // still returns at most 1000 rows.
  everything.to_s = std::numeric_limits<int64_t>::max();
  return history->Query(everything, 1000, 0).records;
}

std::vector<std::string> StoresTest::QuarantineNames() const {
  std::vector<std::string> names;
  boost::system::error_code error;
  // With the error code form, a quarantine directory that does not exist yet gives an empty list
  // instead of an exception.
  for (fs::directory_iterator it(config_.quarantine_dir, error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted to make them comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void RoadTest::SetUp() {
  StoresTest::SetUp();
  // A fatal failure in the base setup returns only from that function. Without this check the code
  // below could use a protection object that was never made.
  if (HasFatalFailure()) return;
  // EngineScanned looks for this handle in the call log, so it must be set before the scanner is
  // opened.
  DrovixStandin_SetInitAnswer(kHandle);
  ASSERT_EQ(protection_->OpenScanner(), kOk);
  // Drops the calls made while opening, so a test sees only those from its own events.
  DrovixStandin_ClearCallLog();
}

void RoadTest::TearDown() {
  // Starts held inside the engine would keep the shutdown waiting; the
  // shutdown then cancels what still waits, so every driver thread returns.
  DrovixStandin_ReleaseStarts();
  ShutdownScanner();
  // Joined before the base teardown, which closes the stores the threads may still be using.
  for (std::thread& thread : driver_threads_) thread.join();
  TokenErrorLatch.store(0);
  PendingScans::Instance().Destroy();
  StoresTest::TearDown();
}

RaisedFileEvent RoadTest::Raise(const File& file, const std::string& application) {
  auto promise = std::make_shared<std::promise<FileVerdict>>();
  RaisedFileEvent event{promise->get_future(), {}};
  // Everything is captured by value, since callers pass temporaries that are gone before the
  // thread runs. The shared promise likewise outlives this function.
  driver_threads_.emplace_back([protection = protection_, file, application, promise] {
    promise->set_value(protection->OnFileEvent(file, application));
  });
  event.thread = driver_threads_.back().get_id();
  return event;
}

// May be called once per event, because get uses up the future. On a timeout it returns Ignored,
// which matches neither Allow nor Block, so the caller's comparison fails as well.
FileVerdict RoadTest::VerdictOf(RaisedFileEvent& event) {
  if (event.verdict.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "no verdict in time";
    return FileVerdict::Ignored;
  }
  return event.verdict.get();
}

FileVerdict RoadTest::VerdictFor(const File& file) {
  RaisedFileEvent event = Raise(file);
  return VerdictOf(event);
}

bool RoadTest::EngineScanned(const std::string& path) {
  // The space after the path ends the match there, so a path that merely begins with this one,
  // such as refused-10 for refused-1, is not counted.
  const std::string prefix = "AV_Scan_Async " + std::to_string(kHandle) + " " + path + " ";
  const std::vector<std::string> calls = EngineCalls();
  return std::any_of(calls.begin(), calls.end(),
                     [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
}

void RoadTest::ReleaseHeldCompletions() {
  // The scan_start event may be seen before the engine holds its completion, so this waits until
  // there is one to release.
  EXPECT_TRUE(WaitUntil([] { return DrovixStandin_HeldCount() > 0; }));
  DrovixStandin_ReleaseHeld();
}

void RoadTest::ShutdownScanner() {
  MutexLock api(&ApiMutex);
  // The check allows a second call, as when a test has closed the scanner itself and teardown runs
  // this again.
  if (Scanner::IsInitialized()) Scanner::Shutdown();
}

}  // namespace halvern::test
