// ActiveScans: the scans handed to the engine and not yet finished, and the
// bookkeeping that lets a completion reach a scan whose start has not
// returned yet. Internal to the scanner.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/mutex.h"
#include "scanner/file.h"
#include "scanner/scan_outcome_handler.h"
#include "scanner/scan_result.h"

namespace halvern {

// A completion that came while scans were starting and matched no entry.
struct ParkedCompletion {
  std::string scan_id;
  std::string result_json;
};

// Safe for concurrent use. `mu_` guards every field; it is taken before the
// PendingScans mutex. It is never held across AV_Scan_Async, so the engine
// may complete a scan on the starting thread. It is held across
// AV_Cancel_ScanEx and the handler's OnScanCancelled, which the engine and
// the handler allow.
//
// How a completion meets its registration: each start takes a sequence
// number and stays in `starting_` while it is inside AV_Scan_Async. A
// completion whose id is not yet recorded is parked while starts are under
// way, with the next sequence number of the moment. Its own start claims it
// on return; once every start that was under way when it was parked has
// returned, nobody can claim it, and it is handed on as a stray.
class ActiveScans {
 public:
  // The process-wide record; never destroyed, emptied by Destroy at unload.
  static ActiveScans& Instance();

  ActiveScans() = default;
  ActiveScans(const ActiveScans&) = delete;
  ActiveScans& operator=(const ActiveScans&) = delete;

  // At Init, before the engine opens: keeps the handler, accepts starts.
  void Open(std::shared_ptr<ScanOutcomeHandler> handler);
  // Releases the handler (after the engine has closed, or a failed open).
  void DropHandler();

  // A start begins: false when shutting down or the engine is not open;
  // otherwise the start's sequence number and the engine handle to use.
  bool BeginStart(uint64_t* seq, int32_t* handle);

  struct StartEnd {
    bool registered = false;              // the scan and its promise are in place
    std::optional<std::string> claimed;   // its completion, already arrived
    std::vector<ParkedCompletion> strays;  // parked completions nobody will claim
    std::shared_ptr<ScanOutcomeHandler> handler;
  };
  // A start returned from the engine with `scan_id` (empty: no scan). Unless
  // the id is empty, records the file (or claims the parked completion) and
  // registers the promise in PendingScans. The start leaves `starting_` in
  // every case. The caller hands on the claimed completion and the strays.
  StartEnd FinishStart(uint64_t seq, const std::string& scan_id, const File& file,
                       std::promise<std::vector<ScanResult>> promise);

  // A completion arrived. True, with the handler, when it is to be handed on
  // now (its entry is removed, or it has none and no start is under way);
  // false when it was parked.
  bool TakeCompletion(const std::string& scan_id, std::string_view result_json,
                      std::shared_ptr<ScanOutcomeHandler>* handler);

  // Cancels the first entry whose path equals `path`: AV_Cancel_ScanEx, the
  // handler's OnScanCancelled, removal.
  void CancelFirst(const std::string& path, int32_t handle);

  // Refuses new starts, waits until none is under way, then cancels every
  // entry as CancelFirst does. Answers the parked completions left over, to
  // be handed on by the caller with `*handler`.
  std::vector<ParkedCompletion> CancelAll(int32_t handle,
                                          std::shared_ptr<ScanOutcomeHandler>* handler);

  // The unload: forgets every entry and parked completion and the handler,
  // and refuses new starts.
  void Destroy();

  std::size_t Size();
  bool Contains(const std::string& scan_id);

 private:
  // Moves out the parked completions that no start under way can claim.
  std::vector<ParkedCompletion> TakeStrays() EXCLUSIVE_LOCKS_REQUIRED(mu_);
  // One cancellation. Without a handler, or when it throws, the promise is
  // fulfilled with the cancelled record here.
  void Cancel(int32_t handle, const std::string& scan_id, const File& file)
      EXCLUSIVE_LOCKS_REQUIRED(mu_);

  struct Parked {
    std::string result_json;
    uint64_t parked_at;  // next_start_ when it was parked
  };

  Mutex mu_;
  CondVar starts_done_{&mu_};  // signalled when `starting_` becomes empty
  std::unordered_map<std::string, File> scans_ GUARDED_BY(mu_);
  bool closing_ GUARDED_BY(mu_) = false;
  uint64_t next_start_ GUARDED_BY(mu_) = 0;
  std::set<uint64_t> starting_ GUARDED_BY(mu_);
  std::unordered_map<std::string, Parked> early_ GUARDED_BY(mu_);
  std::shared_ptr<ScanOutcomeHandler> handler_ GUARDED_BY(mu_);
};

// Parses one completion and hands it to the handler. Without a handler, or
// when it throws, a promise still registered for the scan is fulfilled here
// with no results. Never throws.
void HandOnCompletion(ScanOutcomeHandler* handler, const std::string& scan_id,
                      std::string_view result_json) noexcept;

}  // namespace halvern
