/*
 * Each entry is keyed by its scan entry's file_name, so Take and Find must be given that same
 * text. Put and Take move entries in and out under one mutex, and a taken entry can be answered
 * only once.
 */
#include "file_protection/pending_scan_entries.h"

#include <utility>

#include "platform/never_destroyed.h"

namespace halvern {

PendingScanEntries& PendingScanEntries::Instance() {
  // The unload step empties it (interface/lifecycle.h).
  static NeverDestroyed<PendingScanEntries> entries;
  return entries.get();
}

void PendingScanEntries::Put(const PendingAction& action) {
  PendingAction copy = action;  // copied before the lock: only the move happens under it
  std::string path = copy.entry.file_name;
  MutexLock lock(&mu_);
  entries_.insert_or_assign(std::move(path), std::move(copy));
}

std::optional<PendingAction> PendingScanEntries::Take(const std::string& path) {
  MutexLock lock(&mu_);
  const auto it = entries_.find(path);
  if (it == entries_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the map's element and would leave the iterator
  // dangling.
  std::optional<PendingAction> entry(std::move(it->second));
  entries_.erase(it);
  return entry;
}

void PendingScanEntries::Destroy() noexcept {
  // Declared before the lock, because locals are destroyed in reverse order: the mutex is released
  // first, then the swapped-out entries are freed.
  std::unordered_map<std::string, PendingAction> dropped;  // freed after the lock
  MutexLock lock(&mu_);
  dropped.swap(entries_);
}

std::optional<PendingAction> PendingScanEntries::Find(const std::string& path) {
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
