/*
 * Runs each operation in one hold of the mutex, changing the table first and the cache second, so
 * a change that the table refused never alters a cached record. Get tries the cache and falls back
 * to the table, caching what it finds; GetQuarantined goes straight to the table. A change of path
 * edits a copy of the cached record, erases the old key and puts the copy under the new one,
 * within UpdateCacheLocked.
 */
#include "indexer/indexer.h"

#include <utility>

#include "indexer/sqlite_storage.h"

namespace indexer {

Indexer::Indexer(std::string db_path, std::uint64_t capacity)
    : Indexer(std::make_unique<SQLite>(std::move(db_path)), capacity) {}

Indexer::Indexer(std::unique_ptr<IStorage> storage, std::uint64_t capacity)
    : storage_(std::move(storage)), cache_(std::make_unique<LfuCache>(capacity)) {}

// Members go in reverse order of declaration: the cache, then the storage.
Indexer::~Indexer() = default;

bool Indexer::Add(FileRecord record) {
  halvern::FairMutexLock lock(&mutex_);
  if (!storage_->Insert(record)) return false;
  // A failed Put leaves the path uncached, as it was.
  cache_->Put(std::move(record));
  return true;
}

bool Indexer::Delete(std::string_view path) {
  halvern::FairMutexLock lock(&mutex_);
  return DeleteLocked(path);
}

bool Indexer::DeleteLocked(std::string_view path) {
  if (!storage_->Delete(path)) return false;
  cache_->Erase(path);
  return true;
}

std::optional<FileRecord> Indexer::Get(std::string_view path) {
  halvern::FairMutexLock lock(&mutex_);
  if (auto cached = cache_->Get(path)) return cached;
  auto stored = storage_->FindByPath(path);
  // Puts a copy, because `stored` is still to be returned.
  if (stored) cache_->Put(*stored);
  return stored;
}

std::optional<std::vector<FileRecord>> Indexer::GetQuarantined() {
  halvern::FairMutexLock lock(&mutex_);
  return storage_->FindQuarantined();
}

bool Indexer::Quarantine(std::string quarantine_path, std::string original_path) {
  halvern::FairMutexLock lock(&mutex_);
  if (!storage_->Quarantine(quarantine_path, original_path)) return false;
  const auto move_cached = [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    // Get hands out a copy, so editing it does not touch the cache. The path is the cache's key,
    // hence the erase and new Put, after which the record starts again at use count 1.
    auto cached = cache_->Get(original_path);
    // With nothing cached to edit, the changed row is loaded; only here can the operation answer
    // false after the table has changed.
    if (!cached) return ReadBackLocked(quarantine_path);
    cache_->Erase(original_path);
    cached->path = quarantine_path;
    cached->quarantine_info = QuarantineInfo{original_path};
    cache_->Put(std::move(*cached));
    return true;
  };
  return UpdateCacheLocked(original_path, quarantine_path, move_cached);
}

bool Indexer::Unquarantine(std::string_view quarantine_path) {
  halvern::FairMutexLock lock(&mutex_);
  return UnquarantineLocked(quarantine_path);
}

bool Indexer::Unquarantine(std::string_view quarantine_path, std::string_view original_path) {
  halvern::FairMutexLock lock(&mutex_);
  // The path column is UNIQUE, so a row left at the original path would make the move below fail.
  DeleteLocked(original_path);  // there may be no row
  return UnquarantineLocked(quarantine_path);
}

bool Indexer::UnquarantineLocked(std::string_view quarantine_path) {
  if (!storage_->Unquarantine(quarantine_path)) return false;
  // Uncached, the row's new path is unknown here; a later Get loads it. The
  // original path needs no erasing on failure: the table had no row there,
  // so neither had the cache.
  const auto move_cached = [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    auto cached = cache_->Get(quarantine_path);
    if (!cached) return;
    cache_->Erase(quarantine_path);
    if (!cached->quarantine_info) return;
    // The original path has to be moved out before the reset destroys it.
    cached->path = std::move(cached->quarantine_info->original_path);
    cached->quarantine_info.reset();
    cache_->Put(std::move(*cached));
  };
  UpdateCacheLocked(quarantine_path, quarantine_path, move_cached);
  return true;
}

bool Indexer::Update(std::string_view path, FileRecordUpdate update) {
  halvern::FairMutexLock lock(&mutex_);
  if (!storage_->Update(path, update)) return false;
  // Views the text inside `update`, which stays intact because ApplyTo copies its fields.
  const std::string_view new_path = update.path ? std::string_view(*update.path) : path;
  const auto update_cached = [&]() EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    auto cached = cache_->Get(path);
    if (!cached) return ReadBackLocked(new_path);
    update.ApplyTo(*cached);
    // With an unchanged path the entry stays, so Put replaces the record and its use count carries
    // on; erasing it would restart the count at 1.
    if (cached->path != path) cache_->Erase(path);
    cache_->Put(std::move(*cached));
    return true;
  };
  return UpdateCacheLocked(path, new_path, update_cached);
}

bool Indexer::ReadBackLocked(std::string_view path) {
  auto stored = storage_->FindByPath(path);
  if (!stored) return false;
  cache_->Put(std::move(*stored));
  return true;
}

}  // namespace indexer
