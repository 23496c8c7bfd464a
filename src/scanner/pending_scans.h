// PendingScans: the promises of the file events that wait for their scans,
// by scan id.
#pragma once

#include <future>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mutex.h"
#include "scanner/scan_result.h"

namespace halvern {

// Safe for concurrent use from any thread. `mu_` guards the map. Where it
// nests with the ActiveScans mutex, that one is taken first. No callback runs
// under `mu_`, and promises are fulfilled or dropped after it is released.
class PendingScans {
 public:
  using Results = std::vector<ScanResult>;

  PendingScans() = default;
  PendingScans(const PendingScans&) = delete;
  PendingScans& operator=(const PendingScans&) = delete;

  // The process-wide record. Never destroyed, so that foreign threads may
  // reach it at any time; the unload empties it with Destroy.
  static PendingScans& Instance();

  // Stores the promise under the id. A promise already held under that id is
  // replaced and dropped: its waiter sees a broken promise.
  void Register(const std::string& scan_id, std::promise<Results> promise);

  // Fulfils the id's promise with the results and removes it. False when no
  // promise is registered under the id (the results are dropped).
  bool Complete(const std::string& scan_id, Results results);

  // Fulfils the id's promise with the one cancelled record and removes it.
  // False when no promise is registered under the id.
  bool Cancel(const std::string& scan_id);

  // Drops every promise: each waiter sees a broken promise.
  void Destroy();

  bool Contains(const std::string& scan_id);
  std::size_t Size();

 private:
  // Removes the id's promise; false when there was none.
  bool Take(const std::string& scan_id, std::promise<Results>* promise);

  Mutex mu_;
  std::unordered_map<std::string, std::promise<Results>> promises_ GUARDED_BY(mu_);
};

}  // namespace halvern
