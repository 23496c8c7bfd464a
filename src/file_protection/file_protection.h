// FileProtection: the one object of file protection. It holds its
// configuration, the file index and the scan history while file protection
// runs, and the six host events; it carries a file event from the driver to
// its verdict, carries out the host's action on a blocked file, and passes
// host requests on to the scanner.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/filesystem/path.hpp>

#include "common/file.h"
#include "driver/driver_events.h"
#include "file_protection/config.h"
#include "file_protection/events.h"
#include "file_protection/judged_file.h"
#include "file_protection/quarantine_list.h"
#include "history/scan_history.h"
#include "history/scan_history_page.h"
#include "indexer/indexer.h"
#include "platform/file_system.h"
#include "platform/mutex.h"
#include "scanner/scan_outcome_handler.h"
#include "scanner/scan_result.h"

namespace halvern {

// Guards only the creation and the destruction of the instance. Taken only
// inside ApiMutex, and never together with another lock.
extern Mutex FileProtectionInstanceMutex;

// A plain class, made with std::make_shared: the driver client and the
// scanner reach it through small adapters (NewDriverEvents, NewScanHandler)
// that hold it in shared ownership, so it lives until the last of them and
// the owner let go.
//
// Threads. Host threads call the instance, setter, forward and store
// operations inside exports that hold ApiMutex (external synchronisation).
// Driver-client threads call OnFileEvent and OnFileEventCompleted, several
// at once; OnTokenError comes on engine threads, OnScanCancelled on the
// cancelling host thread. None of those takes a lock of this object on
// entry: the index, the history and each callback are shared slots that a
// foreign-thread call loads once and holds for its whole duration, so a
// replacement or a stop never releases what a call in progress uses.
//
// The configuration is constant after construction, except the API token
// and URL of its settings, which only host threads write and read. So is
// `connected_`, whether this object connected the driver client: Start
// writes it, Stop reads and clears it, both under ApiMutex (which lives
// above this component and so cannot annotate the field). The quarantine
// directory in use is the configured one with the links of its existing
// levels resolved anew at each start: a shared slot, so that no start's
// resolution races a driver-client or host thread that reads it.
class FileProtection : public std::enable_shared_from_this<FileProtection> {
 public:
  explicit FileProtection(FileProtectionConfig config);
  // Releases the callbacks, the index and the history (the last user frees
  // them); stops nothing.
  ~FileProtection();
  FileProtection(const FileProtection&) = delete;
  FileProtection& operator=(const FileProtection&) = delete;

  // ---- The instance. Host threads under ApiMutex.

  // Under FileProtectionInstanceMutex: the existing instance, unchanged (the
  // config is dropped), or a new object made from a copy of `config`, with
  // no index, no history and no callbacks. Null when it cannot be made.
  // The instance owns the object.
  static FileProtection* CreateInstance(const FileProtectionConfig& config) noexcept;
  // The instance or null; takes no lock.
  static FileProtection* Instance() noexcept;
  // Under FileProtectionInstanceMutex, drops the instance's reference; the
  // object goes with its last user. Nothing happens without an instance.
  static void DestroyInstance() noexcept;

  // ---- Host events. Each replaces the callback held before; a call in
  // progress finishes with the one it took. An empty callable clears the
  // event. Throw only std::bad_alloc, and then nothing changed.

  void SetOnFileDownloadedEvent(FileDownloadedCallback callback);
  void SetOnScanStartEvent(ScanStartCallback callback);
  void SetOnMalwareDetectedEvent(MalwareDetectedCallback callback);
  void SetOnScanEndEvent(ScanEndCallback callback);
  void SetOnScanCancelEvent(ScanCancelCallback callback);
  void SetOnTokenErrorEvent(TokenErrorCallback callback);

  // ---- Settings and forwards to the scanner. Host threads under ApiMutex;
  // those that reach the engine REQUIRE the scanner open.

  const FileProtectionConfig& config() const { return config_; }
  // The quarantine directory in use: the configured one as the last start
  // resolved it (platform::ResolveExistingLevels), below which no link is
  // followed; the configured one before any start. Any thread.
  boost::filesystem::path QuarantineDirectory() const;
  // Store the value in the object's settings and hand it to the engine (a
  // token also clears the token-error latch).
  void SetApiToken(const std::string& token);
  void SetApiUrl(const std::string& url);
  void AllowFileUpload(bool allow);
  // Cancels the first scan in flight of exactly `path`; the scan-cancel
  // event is raised on this thread. Nothing happens without such a scan.
  void CancelFileScan(const std::string& path);
  // 7 while the token or the URL is empty, or when the model directory
  // ("model" under the data directory) cannot be made; otherwise 0, with
  // the model switched on.
  int32_t EnableMlModel();
  void DisableMlModel();
  bool IsMlModelLoaded() const;
  // Whether the scanner's connection is open; any thread.
  bool IsScannerInitialized() const;

  // ---- Start and stop. Host threads under ApiMutex. Neither logs.

  // Opens the stores, then the scanner, resolves the links of the quarantine
  // directory's existing levels (QuarantineDirectory), makes sure the
  // driver's service is installed and running (starting it when it is not),
  // and connects the driver client with the pattern "*", the resolved
  // quarantine directory and this object's events. Before the driver's
  // service is looked at, it restricts an existing quarantine directory to
  // its owner and clears what an interrupted quarantine or restore left
  // (RecoverQuarantine). 0: started.
  // Any other answer is the first failing step's code, after a Stop (whose
  // code is dropped), so a failed start ends stopped: 306, 100 the stores;
  // 300, 302 the scanner (302 also for a Start while started); 204 the
  // service is not installed; 204, 205, 206, 207 it did not start; 7, 201
  // the client did not connect; 1 memory ran out. A service manager that cannot be opened (205 from the service
  // queries) does not stop the start: the connection decides.
  int32_t Start() noexcept;
  // Takes file protection down and always ends stopped: disconnects the
  // driver client while its service runs or whenever this object connected
  // it, stops the service while it runs, shuts the scanner down (each
  // waiting file event then passes, and the scan-cancel event runs on this
  // thread), waits until no driver callback runs when it disconnected, and
  // closes the stores last. 0, or the first failure in this order: the
  // service query (203 not running, 205, 206), the disconnect (202), the
  // service stop (204, 205, 206, 208), the scanner's shutdown; 1 when
  // memory ran out.
  int32_t Stop() noexcept;

  // ---- Building blocks of start and stop. Host threads under ApiMutex.

  // Makes "protected" under the data directory when it is missing (one
  // level, restricted to its owner; a failure is ignored), then opens a new index ("index.db", a cache of 50 records)
  // in its place and, when the history is kept, a new history
  // ("file_protection.db"); each replaces the one held, which goes with its
  // last user. 0; 306 when the index did not open (the held index and
  // history stay); 100 when the history did not open (the new index
  // stays). Stops nothing.
  int32_t OpenStores() noexcept;
  // Empties the index slot, then the history slot; each store goes with its
  // last user.
  void CloseStores() noexcept;
  // Opens the scanner with the object's settings and a new scan handler,
  // then, when the object's token is not empty, hands the token over once
  // more (clearing the latch). Answers Scanner::Init's code (0, 300, 302);
  // 300 also when memory runs out before the engine is asked.
  int32_t OpenScanner() noexcept;
  // What the scanner is given: forwards cancellations and token errors to
  // this object, which it holds in shared ownership. Throws std::bad_alloc.
  std::shared_ptr<ScanOutcomeHandler> NewScanHandler();
  // What the driver client is given: forwards file events and later
  // notices to this object, which it holds in shared ownership. Throws
  // std::bad_alloc.
  std::shared_ptr<DriverEvents> NewDriverEvents();
  bool HasIndex() const;
  bool HasDatabase() const;  // the scan history is open
  // The open index or history, shared with the caller for its whole use;
  // null while not open.
  std::shared_ptr<indexer::Indexer> Index() const;
  std::shared_ptr<ScanHistory> History() const;

  // ---- Quarantined files, from the open index. Host threads under
  // ApiMutex, while driver-client threads may quarantine and delete. The
  // filesystem steps go through platform::ActiveFileSystem().

  // Code 0 and every quarantined row as (original path, quarantine path,
  // which names the resolved quarantine directory of the start that made
  // it), in the index's order; 11 when the quarantine directory in use
  // (QuarantineDirectory) is missing, is no directory or its status cannot
  // be read; 304 when the index cannot be read (also while none is open).
  // Logs nothing.
  QuarantineList ListQuarantinedFiles() const noexcept;
  // Writes the quarantined file at `quarantine_path` (UTF-8, as the list
  // gives it) back to its original path as a file of its own, durably
  // (without a name until it is linked into place, where the filesystem
  // allows), checks that the original's name holds the file written, then
  // marks the quarantined copy as restored, moves the row back (over any
  // row at the original path, in one hold of the index), removes the mark
  // and drops a pending action on the original path (its entry written with
  // action 0). No link is followed: neither to the quarantined copy nor on
  // the way to the original, whose missing directories are made owner-only
  // (given the file's owner and group where permitted, and only once shown
  // to be the ones made), and every step is relative to the directory so
  // resolved, so any path the filesystem holds restores.
  // 0 restored, also when the copy could not be removed or the row not
  // moved (both logged; the mark then stays for the next start); 9 no such
  // file (a link in its place included), row or quarantine data (also while
  // no index is open); 8 something is at the original path; 11 a link or a
  // non-directory is on the way to it, or a missing directory could not be
  // made or was not shown to be the one made; 305 the copy or its directory
  // is there but cannot be opened, the copy cannot fit, the file was not
  // written or not put in place, or what then stands at the original is not
  // the file written: the quarantined copy and its row are as before (only
  // directories may have been made, and after a failed check the original
  // path may hold a file). Every failure is logged at error level, except a
  // refused final move and failed clean-ups.
  int32_t UnquarantineFile(std::string_view quarantine_path) noexcept;

  // ---- The scan history's host operations, on the history loaded for the
  // call. Host threads under ApiMutex. Log nothing; throw only
  // std::bad_alloc.

  // ScanHistory::Delete with the filter read from the JSON text: 0, 7 (also
  // when the text is no filter), 101, 102, 103; 104 while no history is
  // open.
  int32_t DatabaseDelete(std::string_view filter);
  // ScanHistory::Query with the filter read from the JSON text; a page of
  // code 7 when the text is no filter, of code 104 while no history is
  // open.
  ScanHistoryPage DatabaseQuery(std::string_view filter, int32_t page_size, int32_t page);

  // ---- The minifilter driver's service. Host threads under ApiMutex.

  // Installs "corvane.sys" of the library directory under the object's
  // service name and altitude: DriverService::Install's code (0, 200, 204,
  // 205, 210; 1 when memory ran out).
  int32_t InstallFilesystemDriver() noexcept;
  // DriverService::Uninstall of the object's service: 0, 204, 205, 209.
  int32_t UninstallFilesystemDriver() noexcept;

  // ---- The road of a file. Driver-client threads, several at once.

  // Reads the identity and the change stamp of the file at the path (no
  // link followed), renews the file's index row, asks the host, scans the
  // file and waits for the results, asks the host about malware, records
  // the outcome, and answers Block or Allow. Blocks the calling thread until
  // the scan is over. Every failure or refusal allows the file; a failure
  // while recording keeps the verdict already settled. A verdict that does
  // not block drops a pending action on the path (its entry written with
  // action 0); a block keeps the file's identity and stamp with its entry.
  FileVerdict OnFileEvent(const File& file, const std::string& application) noexcept;
  // The driver's later notice on a blocked file (`path` UTF-8): with flag 1
  // and file protection started, carries out the pending action on the
  // judged file alone and writes the entry with the action done to the
  // history, when one is open. A file whose identity was not read, whose
  // name no longer refers to it, or which changed since (its stamp moved),
  // is left alone (logged; action 0).
  // Anything else leaves the pending entry in place.
  void OnFileEventCompleted(const std::string& path, uint8_t flag) noexcept;

  // ---- What the scanner tells, through the scan handler.

  // Raises the scan-cancel event. Host thread, with the ActiveScans mutex
  // held: must not call the scanner.
  void OnScanCancelled(const File& file, const std::string& scan_id) noexcept;
  // Raises the token-error event. Engine thread, or the driver-client
  // thread that started the scan.
  void OnTokenError(int32_t code) noexcept;

  // ---- Actions on a blocked file, with the open index. Driver-client
  // threads; their filesystem steps go through platform::ActiveFileSystem().
  // Both act only on the judged file as it was judged: the path's parent is
  // resolved with no link followed, and the name must still refer to a
  // regular file of the judged identity and change stamp; otherwise nothing
  // is done ("File changed before its action"). Every change is made
  // relative to the resolved directories. A removal holds the file it
  // checked and, once the name went, sees whether that file lost a name by
  // it: if not, the name had been exchanged for another entry, which went
  // instead, and that too is "File changed before its action".
  // Every failure answers 0, nothing done, and is logged at error level,
  // except a failed rename or flush in the quarantine directory and failed
  // clean-ups; 0 without a log line while file protection is not started.

  // Deletes the file's index row, then the file: 1 when both went and the
  // judged file lost its name (0 when another entry went in its place).
  int32_t DeleteFile(const boost::filesystem::path& path, const JudgedVersion& judged) noexcept;
  // Writes a disarmed copy, read through a descriptor checked to be the
  // judged file, into the quarantine directory (made owner-only with every
  // missing parent), makes it durable, moves the index row to it, then
  // removes the file if its name still refers to it, unchanged: 2 once the
  // copy and the row are in place (also when the file could not be removed,
  // changed meanwhile, or another entry went in its place, each logged). A
  // file larger than the space left on the quarantine's filesystem is
  // refused before anything is written ("Not enough space in the quarantine
  // directory: N bytes needed, M available"; 0). The copy's name is the
  // file's name, cut to fit one directory entry, "-" and a new identifier.
  int32_t QuarantineFile(const boost::filesystem::path& path,
                         const JudgedVersion& judged) noexcept;

 private:
  // A file event's settled verdict and the last result, whose action_taken
  // holds the host's malware answer (0 when there was no malware).
  struct Outcome {
    FileVerdict verdict;
    ScanResult last;
  };

  // Start's steps up to the connection, and Stop's up to the closing of
  // the stores; each answers the code its caller answers.
  int32_t BringUp();
  int32_t TakeDown();

  // Start's care of the quarantine directory, with the open index; host
  // thread under ApiMutex, before the driver client connects, so that no
  // quarantine or restore of this object runs meanwhile. An existing
  // directory is restricted to its owner; a restore's temporary copy left
  // beside a listed row's original goes; a listed row whose copy a restore
  // had marked as restored, while a regular file stands at its original
  // path, moves back and its mark goes; then every other name in it of
  // exactly a temporary copy's form goes, unless a row still listed bears
  // its identifier. A row whose copy is gone with no mark stays listed;
  // without the rows (the index unread) nothing is removed. Nothing else is
  // touched. One warning says what was recovered, when anything was;
  // another when the directory cannot be restricted.
  void RecoverQuarantine(indexer::Indexer& index) noexcept;

  // UnquarantineFile with the open index.
  int32_t Restore(indexer::Indexer& index, std::string_view quarantine_path);

  // Steps of OnFileEvent. Each throws what its callbacks or the index throw.
  std::optional<Outcome> Decide(indexer::Indexer& index, const File& file);
  bool RenewRow(indexer::Indexer& index, const File& file);
  bool WantsScan(const File& file);
  std::optional<ScanResults> Scan(const File& file);
  Outcome Judge(const File& file, ScanResults& results);
  void Record(indexer::Indexer& index, ScanHistory* history, const File& file,
              const std::string& application, const Outcome& outcome,
              const std::optional<JudgedVersion>& judged);

  // The pending action on `path`, on the judged file: 1 deleted, 2
  // quarantined, 0 nothing done.
  int32_t CarryOut(indexer::Indexer& index, const boost::filesystem::path& path, int32_t action,
                   const std::optional<JudgedVersion>& judged);
  int32_t DeleteFile(indexer::Indexer& index, const boost::filesystem::path& path,
                     const JudgedVersion& version);
  int32_t QuarantineFile(indexer::Indexer& index, const boost::filesystem::path& path,
                         const JudgedVersion& version);
  // Takes the path's pending action, if any, and writes its entry with
  // action 0 to `history` (when there is one): nothing was done.
  static void DropPendingAction(const std::string& path, ScanHistory* history) noexcept;

  FileProtectionConfig config_;
  SharedSlot<const boost::filesystem::path> quarantine_dir_;  // null before the first start
  SharedSlot<indexer::Indexer> index_;
  SharedSlot<ScanHistory> history_;
  EventSlot<FileDownloadedCallback> on_file_downloaded_;
  EventSlot<ScanStartCallback> on_scan_start_;
  EventSlot<MalwareDetectedCallback> on_malware_detected_;
  EventSlot<ScanEndCallback> on_scan_end_;
  EventSlot<ScanCancelCallback> on_scan_cancel_;
  EventSlot<TokenErrorCallback> on_token_error_;

  bool connected_ = false;  // host threads under ApiMutex
};

}  // namespace halvern
