// A bounded in-memory cache of file records that drops the least
// frequently used record first.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "indexer/file_record.h"

namespace indexer {

// Records keyed by their path, compared byte for byte. When a new path
// arrives in a full cache, the victim is the entry with the lowest use count;
// among equal counts, the one that reached its count longest ago. Put, Get
// and Erase cost one hash look-up plus work logarithmic in the number of
// distinct use counts; no list is ever searched.
//
// Not safe for concurrent use, not even two Gets (a hit reorders the lists):
// needs external synchronisation (the index front's mutex).
class LfuCache {
 public:
  // Sizes the hash table once for `capacity` entries. A capacity of 0 keeps
  // nothing. Throws std::bad_alloc or std::length_error when the table
  // cannot be sized.
  explicit LfuCache(std::uint64_t capacity);
  LfuCache(const LfuCache&) = delete;
  LfuCache& operator=(const LfuCache&) = delete;

  // Caches `record` under its path. A present path counts a use and gets the
  // new record, evicting nothing; a new path first evicts one entry when the
  // cache is full, then enters at use count 1. Throws only std::bad_alloc,
  // after which the cache may hold fewer entries but stays consistent.
  void Put(FileRecord record);
  // A copy of the cached record (a hit counts as a use), or nothing; a miss
  // changes nothing. Throws only std::bad_alloc.
  std::optional<FileRecord> Get(std::string_view path);
  // Removes the path's entry and forgets its use count; absent: no change.
  // Never fails.
  void Erase(std::string_view path) noexcept;

 private:
  using PathList = std::list<std::string>;

  struct Entry {
    FileRecord record;
    // The path's place in the list under `frequency` in `frequencies_`.
    PathList::iterator position;
    std::uint64_t frequency;
  };

  // Lets std::string_view look up std::string keys without a copy. Not
  // noexcept on purpose, though it never throws: libstdc++ stores each
  // node's hash code only for a hash that may throw (its erase must not
  // call one) or that is marked slow. Without the stored codes a look-up
  // hashes again the path of every node it walks, to tell where its bucket
  // ends, and compares whole paths where two codes would already differ.
  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
      return std::hash<std::string_view>{}(path);
    }
  };

  void EvictOne();
  void InsertNew(FileRecord record);
  void Touch(Entry& entry);
  void Unlink(Entry& entry) noexcept;

  const std::uint64_t capacity_;
  std::unordered_map<std::string, Entry, PathHash, std::equal_to<>> entries_;
  // Use count to paths, ascending; each list has its most recent use first.
  // Holds no empty list.
  std::map<std::uint64_t, PathList> frequencies_;
};

}  // namespace indexer
