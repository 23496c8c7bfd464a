// The file index as the rest of the system sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/file_record.h"
#include "indexer/lfu_cache.h"
#include "indexer/storage.h"
#include "platform/fair_mutex.h"

namespace indexer {

// Owns the table of file records and a cache of recently and frequently used
// records, kept in step: each cached record equals its row, as long as every
// change goes through this object. Safe for concurrent use from driver-client
// and host threads: `mutex_` guards `storage_` and `cache_` and is held for
// the whole of each operation, database work included. It grants waiting
// holds in their order (halvern::FairMutex): a file event takes it three
// times, before its scan and after it, and must not lose each turn to newer
// events. It is the innermost lock of the system: nothing else is locked
// under it and nothing called under it calls back. Failures are reported only
// through the results; no operation logs. Operations throw only
// std::bad_alloc; one thrown after the table changed leaves the paths it
// touched uncached, so that the cache stays in step. Neither copied nor
// moved; no operation may run while it is destroyed.
class Indexer {
 public:
  // Opens (or creates) the database at `db_path` (UTF-8) and an empty cache
  // of `capacity` records. Throws what the storage's constructor throws
  // (std::runtime_error with its message); nothing stays built then.
  Indexer(std::string db_path, std::uint64_t capacity);
  // The same over a storage of the caller's choosing, which it takes over.
  Indexer(std::unique_ptr<IStorage> storage, std::uint64_t capacity);
  // Destroys the cache, then the storage.
  ~Indexer();
  Indexer(const Indexer&) = delete;
  Indexer& operator=(const Indexer&) = delete;

  // True when the row was inserted; a refused record leaves the cache as is.
  bool Add(FileRecord record);
  // True when a row was deleted.
  bool Delete(std::string_view path);
  // The caller's own copy of the record, or nothing.
  std::optional<FileRecord> Get(std::string_view path);
  // The quarantined records (possibly none), read from the table; nothing on
  // failure.
  std::optional<std::vector<FileRecord>> GetQuarantined();
  // Moves the record under `original_path` to `quarantine_path`. False when
  // the table refused, or when the changed row could not be read back (the
  // table changed then, and neither path is cached).
  bool Quarantine(std::string quarantine_path, std::string original_path);
  // Moves the record under `quarantine_path` back to its original path.
  bool Unquarantine(std::string_view quarantine_path);
  // The same, after deleting the row at `original_path` if there is one, in
  // one hold: no other operation's row for that path lands between the two
  // (a file event of a file just restored, say), so the move is not refused
  // for a row that came after the delete. True when the record moved.
  bool Unquarantine(std::string_view quarantine_path, std::string_view original_path);
  // Applies `update` to the record under `path`. False when the table
  // refused (also for an update with no present field), or when the changed
  // row could not be read back (the table changed then, and neither path is
  // cached).
  bool Update(std::string_view path, FileRecordUpdate update);

 private:
  // Runs `change`, the cache's part of an operation whose table change is
  // made. When it throws, `path` and `other_path` are erased from the cache
  // (which cannot fail) before the exception goes on: no cached record then
  // differs from its row, and the next Get reads the table.
  template <typename Change>
  auto UpdateCacheLocked(std::string_view path, std::string_view other_path, Change&& change)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    try {
      return change();
    } catch (...) {
      cache_->Erase(path);
      cache_->Erase(other_path);
      throw;
    }
  }

  // Caches the row now under `path`; false when it cannot be read.
  bool ReadBackLocked(std::string_view path) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool DeleteLocked(std::string_view path) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  bool UnquarantineLocked(std::string_view quarantine_path) EXCLUSIVE_LOCKS_REQUIRED(mutex_);

  halvern::FairMutex mutex_;
  std::unique_ptr<IStorage> storage_ GUARDED_BY(mutex_);
  std::unique_ptr<LfuCache> cache_ GUARDED_BY(mutex_);
};

}  // namespace indexer
