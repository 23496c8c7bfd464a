// What the file-protection tests share: a file-protection object on a fresh
// data directory with its stores open (and, for the road, the scanner open
// against the stand-in engine), driver threads that raise file events, and a
// recorder of the host events.
#pragma once

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include "file_protection/file_protection.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace halvern::test {

inline constexpr char kEicar[] =
    "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";
inline constexpr char kApplication[] = "/usr/bin/browser";
inline constexpr char kWhereFrom[] = "https://downloads.example/";

// A step of the filesystem seam made to fail: its `nth` call of `kind`
// answers the errno `error`.
struct StepFault {
  platform::FileStep kind;
  int nth;
  int error;
};

// Installs a log capture as the library's logger.
LogCapture::Installer ViaSetLogger();

// The disarmed form of a content.
std::string Disarmed(std::string content);
// The platform's text for an errno value, as the log lines carry it.
std::string ErrorText(int error);

// The two files of a disarmed copy, opened through the active seam in their
// parent directories as quarantine and restore open them: null where a file
// did not open.
struct CopyFiles {
  std::unique_ptr<platform::ReadableFile> source;
  std::unique_ptr<platform::WritableFile> destination;
};
CopyFiles OpenCopyFiles(const boost::filesystem::path& source,
                        const boost::filesystem::path& destination);
// DisarmCopy from one name to another; false also when either did not open.
bool DisarmCopyByName(const boost::filesystem::path& source,
                      const boost::filesystem::path& destination);

// The scan entry pending for `path`, left in place.
std::optional<ScanEntry> PendingEntry(const std::string& path);

// The identity and change stamp of the regular file at `path`, as a file
// event reads them; a failed test when there is none.
JudgedVersion IdentityOf(const boost::filesystem::path& path);

// One host event as the recorder saw it.
struct RaisedEvent {
  std::string kind;  // "downloaded", "scan_start", "malware", "scan_end", "scan_cancel"
  File file;
  ScanResults results;  // for "malware" and "scan_end"
  std::thread::id thread;
};

struct TokenErrorSeen {
  int32_t code;
  std::thread::id thread;
};

// Sets the six host events of an object and records every call with its
// thread. The answers are set before the events are raised. Safe for
// concurrent use; `mu_` guards every field.
class EventRecorder {
 public:
  // Sets all six callbacks; `with_malware` false leaves the malware event
  // unset, so its default answer stands.
  void InstallOn(FileProtection& protection, bool with_malware = true);
  void AnswerDownload(DownloadAction answer);
  void AnswerMalware(int32_t answer);

  std::vector<RaisedEvent> Events();
  // The kinds in order, of every event or of those on the file at `path`.
  std::vector<std::string> Kinds(const std::string& path = "");
  std::vector<TokenErrorSeen> TokenErrors();
  // True once an event of `kind` (on the file at `path`, when given) was
  // raised; waits for it, bounded.
  bool WaitFor(const std::string& kind, const std::string& path = "");

 private:
  void Add(RaisedEvent event);

  Mutex mu_;
  DownloadAction download_answer_ GUARDED_BY(mu_) = DownloadAction::Scan;
  std::optional<int32_t> malware_answer_ GUARDED_BY(mu_);
  std::vector<RaisedEvent> events_ GUARDED_BY(mu_);
  std::vector<TokenErrorSeen> token_errors_ GUARDED_BY(mu_);
};

// A file event raised on a driver thread of its own.
struct RaisedFileEvent {
  std::future<FileVerdict> verdict;
  std::thread::id thread;
};

// A file-protection object (history kept unless a test says otherwise) on
// a temporary data directory whose "protected" directory is made and
// restricted as the instance would, with its stores open. The quarantine
// directory, several levels deep, does not exist yet. Each test starts and
// ends with a reset engine, a closed scanner, a clear latch and no pending
// scans or entries.
class StoresTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  virtual bool KeepsHistory() const { return true; }

  // A file of that name and content in a folder of its own.
  boost::filesystem::path WriteTestFile(const std::string& name, const std::string& content,
                                        const std::string& folder = "files");
  File FileAt(const boost::filesystem::path& path) const;

  std::optional<indexer::FileRecord> Row(const boost::filesystem::path& path);
  // Adds the file's row as the road's first step does.
  void AddRow(const boost::filesystem::path& path);
  std::vector<ScanEntry> HistoryRows();
  // The names of everything in the quarantine directory.
  std::vector<std::string> QuarantineNames() const;

  TempDir temp_;
  FileProtectionConfig config_;
  std::shared_ptr<FileProtection> protection_;
};

// The road: the stores and the scanner open against the stand-in engine
// (handle 42), and file events raised on driver threads.
class RoadTest : public StoresTest {
 protected:
  static constexpr int32_t kHandle = 42;

  void SetUp() override;
  void TearDown() override;

  // Raises the event on a new driver thread, which the fixture joins.
  RaisedFileEvent Raise(const File& file, const std::string& application = kApplication);
  // The event's verdict, waited for with a bound: Ignored (which the road
  // never answers) when it does not come.
  static FileVerdict VerdictOf(RaisedFileEvent& event);
  // Raises and waits.
  FileVerdict VerdictFor(const File& file);
  // Whether the engine was asked to scan exactly `path`.
  static bool EngineScanned(const std::string& path);
  // Waits (bounded) until the engine holds a completion, then delivers
  // every held completion.
  static void ReleaseHeldCompletions();
  // Shuts the scanner down under ApiMutex, as a stop would.
  static void ShutdownScanner();

  EventRecorder events_;

 private:
  std::vector<std::thread> driver_threads_;
};

// The same road without a scan history.
class RoadWithoutHistoryTest : public RoadTest {
 protected:
  bool KeepsHistory() const override { return false; }
};

}  // namespace halvern::test
