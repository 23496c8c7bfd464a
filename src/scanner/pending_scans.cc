#include "scanner/pending_scans.h"

#include <utility>

#include "platform/never_destroyed.h"

namespace halvern {

PendingScans& PendingScans::Instance() {
  // The unload step empties it (interface/lifecycle.h).
  static NeverDestroyed<PendingScans> pending;
  return pending.get();
}

void PendingScans::Register(const std::string& scan_id, std::promise<ScanResults> promise) {
  std::promise<ScanResults> replaced;  // dropped after the mutex is released
  MutexLock lock(&mu_);
  auto [it, inserted] = promises_.try_emplace(scan_id, std::move(promise));
  if (!inserted) replaced = std::exchange(it->second, std::move(promise));
}

std::optional<std::promise<ScanResults>> PendingScans::Take(const std::string& scan_id) {
  MutexLock lock(&mu_);
  const auto it = promises_.find(scan_id);
  if (it == promises_.end()) return std::nullopt;
  std::optional<std::promise<ScanResults>> promise(std::move(it->second));
  promises_.erase(it);
  return promise;
}

bool PendingScans::Cancel(const std::string& scan_id) {
  std::optional<std::promise<ScanResults>> promise = Take(scan_id);
  if (!promise) return false;
  promise->set_value(ScanResults{CancelledScanResult()});
  return true;
}

void PendingScans::Destroy() {
  // Swapped out rather than cleared, so that no table stays allocated;
  // dropped after the mutex.
  std::unordered_map<std::string, std::promise<ScanResults>> dropped;
  MutexLock lock(&mu_);
  dropped.swap(promises_);
}

bool PendingScans::Contains(const std::string& scan_id) {
  MutexLock lock(&mu_);
  return promises_.count(scan_id) != 0;
}

std::size_t PendingScans::Size() {
  MutexLock lock(&mu_);
  return promises_.size();
}

}  // namespace halvern
