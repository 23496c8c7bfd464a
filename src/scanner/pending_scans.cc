#include "file_protection/pending_scans.h"

#include <utility>

namespace halvern {

PendingScans& PendingScans::Instance() {
  static PendingScans* const instance = new PendingScans;
  return *instance;
}

void PendingScans::Register(const std::string& scan_id, std::promise<Results> promise) {
  std::promise<Results> replaced;  // dropped after the mutex is released
  MutexLock lock(&mu_);
  auto [it, inserted] = promises_.try_emplace(scan_id, std::move(promise));
  if (!inserted) {
    replaced = std::exchange(it->second, std::move(promise));
  }
}

bool PendingScans::Complete(const std::string& scan_id, Results results) {
  std::promise<Results> promise;
  if (!Take(scan_id, &promise)) return false;
  promise.set_value(std::move(results));
  return true;
}

bool PendingScans::Cancel(const std::string& scan_id) {
  std::promise<Results> promise;
  if (!Take(scan_id, &promise)) return false;
  promise.set_value(Results{CancelledScanResult()});
  return true;
}

void PendingScans::Destroy() {
  std::unordered_map<std::string, std::promise<Results>> dropped;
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

bool PendingScans::Take(const std::string& scan_id, std::promise<Results>* promise) {
  MutexLock lock(&mu_);
  const auto it = promises_.find(scan_id);
  if (it == promises_.end()) return false;
  *promise = std::move(it->second);
  promises_.erase(it);
  return true;
}

}  // namespace halvern
