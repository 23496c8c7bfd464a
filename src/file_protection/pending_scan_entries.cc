#include "file_protection/pending_scan_entries.h"

#include <utility>

#include "platform/never_destroyed.h"

namespace halvern {

PendingScanEntries& PendingScanEntries::Instance() {
  // The unload step empties it (interface/lifecycle.h).
  static NeverDestroyed<PendingScanEntries> entries;
  return entries.get();
}

void PendingScanEntries::Put(const ScanEntry& entry) {
  ScanEntry copy = entry;  // copied before the lock: only the move happens under it
  std::string path = copy.file_name;
  MutexLock lock(&mu_);
  entries_.insert_or_assign(std::move(path), std::move(copy));
}

std::optional<ScanEntry> PendingScanEntries::Take(const std::string& path) {
  MutexLock lock(&mu_);
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  std::optional<ScanEntry> entry(std::move(it->second));
  entries_.erase(it);
  return entry;
}

void PendingScanEntries::Destroy() noexcept {
  std::unordered_map<std::string, ScanEntry> dropped;  // freed after the lock
  MutexLock lock(&mu_);
  dropped.swap(entries_);
}

std::optional<ScanEntry> PendingScanEntries::Find(const std::string& path) {
  MutexLock lock(&mu_);
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::size_t PendingScanEntries::Size() {
  MutexLock lock(&mu_);
  return entries_.size();
}

}  // namespace halvern
