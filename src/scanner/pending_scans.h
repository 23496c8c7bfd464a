// PendingScans: the promise of every registered scan, by scan id, until its
// completion or cancellation fulfils it. Internal to the scanner, which alone
// registers and fulfils them.
#pragma once

#include <cstddef>
#include <future>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/mutex.h"
#include "scanner/scan_result.h"

namespace halvern {

// Safe for concurrent use from any thread. `mu_` guards the map. Where it
// nests with the ActiveScans mutex, that one is taken first; nothing else is
// taken under `mu_`, no callback runs under it, and promises are fulfilled
// or dropped after it is released.
class PendingScans {
 public:
  PendingScans() = default;
  PendingScans(const PendingScans&) = delete;
  PendingScans& operator=(const PendingScans&) = delete;

  // The process-wide record. Never destroyed, so that foreign threads may
  // reach it at any time; the unload empties it with Destroy, after which it
  // holds no memory.
  static PendingScans& Instance();

  // Stores the promise under the id. A promise already held under that id is
  // replaced and dropped: its waiter sees a broken promise.
  void Register(const std::string& scan_id, std::promise<ScanResults> promise);

  // Removes the id's promise and answers it; nothing when none is held.
  std::optional<std::promise<ScanResults>> Take(const std::string& scan_id);

  // Fulfils the id's promise with the one cancelled record and removes it.
  // False when no promise is registered under the id.
  bool Cancel(const std::string& scan_id);

  // Drops every promise (each waiter sees a broken promise) and frees the
  // table that held them.
  void Destroy();

  bool Contains(const std::string& scan_id);
  std::size_t Size();

 private:
  Mutex mu_;
  std::unordered_map<std::string, std::promise<ScanResults>> promises_ GUARDED_BY(mu_);
};

}  // namespace halvern
