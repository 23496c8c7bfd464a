#include "indexer/lfu_cache.h"

#include <iterator>
#include <utility>

namespace indexer {

LfuCache::LfuCache(std::uint64_t capacity) : capacity_(capacity) {
  // Filling the cache up to its capacity never rebuilds the table.
  entries_.max_load_factor(1.0F);
  entries_.reserve(capacity);
}

void LfuCache::Put(FileRecord record) {
  if (capacity_ == 0) return;
  const auto found = entries_.find(record.path);
  if (found != entries_.end()) {
    Touch(found->second);
    found->second.record = std::move(record);
    return;
  }
  if (entries_.size() >= capacity_) EvictOne();
  InsertNew(std::move(record));
}

std::optional<FileRecord> LfuCache::Get(std::string_view path) {
  const auto found = entries_.find(path);
  if (found == entries_.end()) return std::nullopt;
  Touch(found->second);
  return found->second.record;
}

void LfuCache::Erase(std::string_view path) noexcept {
  const auto found = entries_.find(path);
  if (found == entries_.end()) return;
  Unlink(found->second);
  entries_.erase(found);
}

void LfuCache::EvictOne() {
  const auto lowest = frequencies_.begin();
  entries_.erase(lowest->second.back());
  lowest->second.pop_back();
  if (lowest->second.empty()) frequencies_.erase(lowest);
}

void LfuCache::InsertNew(FileRecord record) {
  // The path's list node and the entry are made before anything is linked,
  // so that a failed allocation leaves the cache as it was.
  PathList node{record.path};
  const auto slot = entries_.try_emplace(node.front(), Entry{std::move(record), node.begin(), 1});
  try {
    PathList& newest = frequencies_[1];
    newest.splice(newest.begin(), node);
  } catch (...) {
    entries_.erase(slot.first);
    throw;
  }
}

void LfuCache::Touch(Entry& entry) {
  const auto current = frequencies_.find(entry.frequency);
  auto next = std::next(current);
  if (next == frequencies_.end() || next->first != entry.frequency + 1) {
    next = frequencies_.emplace_hint(next, entry.frequency + 1, PathList());
  }
  // Moving the node keeps `position` valid and cannot fail.
  next->second.splice(next->second.begin(), current->second, entry.position);
  if (current->second.empty()) frequencies_.erase(current);
  ++entry.frequency;
}

void LfuCache::Unlink(Entry& entry) noexcept {
  const auto current = frequencies_.find(entry.frequency);
  current->second.erase(entry.position);
  if (current->second.empty()) frequencies_.erase(current);
}

}  // namespace indexer
