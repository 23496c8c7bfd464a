// ActiveScans: the scans handed to the engine and not yet finished, and the
// bookkeeping that lets a completion or a cancellation reach a scan whose
// start has not returned yet. Internal to the scanner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/file.h"
#include "platform/mutex.h"
#include "scanner/scan_outcome_handler.h"
#include "scanner/scan_result.h"

namespace halvern {

// A completion to read and hand on: for a registered scan, with the promise
// it fulfils; for a stray (a late completion after a cancel, or an id nobody
// registered), without one, read only for its token errors.
struct Delivery {
  std::string result_json;
  std::optional<std::promise<ScanResults>> promise;
};

// Safe for concurrent use. `mu_` guards every field; it is taken before the
// PendingScans mutex. It is never held across AV_Scan_Async or while a start
// hands on, so the engine may complete a scan on the starting thread. It is
// held across AV_Cancel_ScanEx and the handler's OnScanCancelled, which the
// engine and the handler allow.
//
// The registration protocol. Each start takes a sequence number, is
// "starting" while inside AV_Scan_Async and "under way" until it has handed
// on everything it was given. On return it records the file and registers
// its promise, both in one hold of `mu_`. A completion whose id is not yet
// recorded is parked while starts are starting; its own start claims it on
// return, and once every start that was starting when it was parked has
// returned, it is a stray. A cancel by path that finds only a start of that
// path waits until that start has registered, then cancels what is
// registered. Shutdown's cancel-all refuses new starts and waits until none
// is under way, so no outcome is handed on after it.
class ActiveScans {
 public:
  // The process-wide record. Never destroyed, so that foreign threads may
  // reach it at any time; the unload empties it with Destroy, after which it
  // holds no memory.
  static ActiveScans& Instance();

  ActiveScans() = default;
  ActiveScans(const ActiveScans&) = delete;
  ActiveScans& operator=(const ActiveScans&) = delete;

  // At Init, before the engine opens: keeps the handler, accepts starts.
  void Open(std::shared_ptr<ScanOutcomeHandler> handler);
  // Releases the handler (after the engine has closed, or a failed open).
  void DropHandler();

  // A start of `file` begins: its sequence number and the engine handle to
  // use, or nothing when shutting down or the engine is not open. The start
  // is under way until EndStart. Throws only std::bad_alloc, and then no
  // start began.
  std::optional<uint64_t> BeginStart(const File& file, int32_t* handle);

  struct StartEnd {
    bool registered = false;            // the scan and its promise are in place
    std::vector<Delivery> deliveries;   // its own early completion, and strays
    std::shared_ptr<ScanOutcomeHandler> handler;
  };
  // AV_Scan_Async returned `scan_id` (empty: no scan). The start stops
  // starting in every case. Unless the id is empty, records the file and
  // registers the promise, or, when the completion already arrived, hands
  // it back with the promise to be delivered by the caller. Throws only
  // std::bad_alloc; the promise is then broken and the caller must not wait.
  StartEnd FinishStart(uint64_t seq, const std::string& scan_id,
                       std::promise<ScanResults> promise);
  // The start has handed on what FinishStart gave it. Never throws.
  void EndStart() noexcept;

  // A completion arrived. True, with the handler and (for a registered scan,
  // whose entries are then removed) its promise, when it is to be handed on
  // now; false when it was parked.
  bool TakeCompletion(const std::string& scan_id, std::string_view result_json,
                      std::optional<std::promise<ScanResults>>* promise,
                      std::shared_ptr<ScanOutcomeHandler>* handler);

  // Cancels the first registered scan whose path equals `path`:
  // AV_Cancel_ScanEx, the cancelled record into its promise, the handler's
  // OnScanCancelled, removal. With none registered but a start of that path
  // starting, waits until it has registered first; nothing happens when its
  // completion has arrived meanwhile, or when there is no scan of the path.
  void CancelFirst(const std::string& path, int32_t handle);

  // Refuses new starts, waits until none is under way, then cancels every
  // registered scan as CancelFirst does. Answers the parked completions left
  // over, to be handed on by the caller with `*handler`.
  std::vector<Delivery> CancelAll(int32_t handle, std::shared_ptr<ScanOutcomeHandler>* handler);

  // The unload: forgets every scan, parked completion and the handler, frees
  // what held them, and refuses new starts until the next Open.
  void Destroy();

  // For tests.
  std::size_t Size();
  bool Contains(const std::string& scan_id);
  bool Closing();
  std::size_t CancelsWaiting();

 private:
  struct Parked {
    std::string result_json;
    uint64_t parked_at;  // next_start_ when it was parked
  };

  using Scans = std::unordered_map<std::string, File>;

  // Appends the parked completions that no starting start can claim.
  void TakeStraysLocked(std::vector<Delivery>* deliveries) EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // The first registered scan of `path`, or end().
  Scans::iterator FindScanLocked(const std::string& path) EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // One cancellation of a scan whose entry the caller removes.
  void CancelLocked(int32_t handle, const std::string& scan_id, const File& file)
      EXCLUSIVE_LOCKS_REQUIRED(mu_);

  Mutex mu_;
  CondVar changed_{&mu_};  // a start stopped starting, or stopped being under way
  Scans scans_ GUARDED_BY(mu_);
  bool closing_ GUARDED_BY(mu_) = false;
  uint64_t next_start_ GUARDED_BY(mu_) = 0;
  std::map<uint64_t, File> starting_ GUARDED_BY(mu_);  // inside AV_Scan_Async
  std::size_t under_way_ GUARDED_BY(mu_) = 0;          // from BeginStart to EndStart
  std::unordered_map<std::string, Parked> early_ GUARDED_BY(mu_);
  std::shared_ptr<ScanOutcomeHandler> handler_ GUARDED_BY(mu_);
  std::size_t cancels_waiting_ GUARDED_BY(mu_) = 0;
};

// Reads one completion (token errors reach `handler`) and fulfils its promise,
// if it has one, with the results. Never throws.
void HandOn(ScanOutcomeHandler* handler, Delivery& delivery) noexcept;

}  // namespace halvern
