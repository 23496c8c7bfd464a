// The road of one file event, from the driver's report to the verdict.
#include <chrono>
#include <utility>

#include "common/log.h"
#include "common/no_throw.h"
#include "common/result_codes.h"
#include "file_protection/file_protection.h"
#include "file_protection/pending_scan_entries.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "scanner/scanner.h"

namespace halvern {
namespace {

// Whole seconds since 1970, truncated.
int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The regular file at `path` as it is now, resolved with no link
// followed: its identity and change stamp, read in one status before the
// scan reads its content, so that any later write moves the stamp; nothing
// when they cannot be read.
std::optional<JudgedVersion> JudgedOf(const std::string& path) {
  platform::FileStatus status;
  if (platform::ActiveFileSystem().Identify(platform::Utf8ToPath(path), status) ||
      status.type != platform::FileType::kRegular) {
    return std::nullopt;
  }
  return JudgedVersion{status.identity, status.stamp};
}

}  // namespace

FileVerdict FileProtection::OnFileEvent(const File& file, const std::string& application) noexcept {
  // What this event uses stays alive until it returns, whatever a stop or a
  // new start does meanwhile.
  const std::shared_ptr<indexer::Indexer> index = index_.Load();
  if (!index) return FileVerdict::Allow;
  const std::shared_ptr<ScanHistory> history = history_.Load();
  // The file as it arrived: only that file, unchanged, may be acted on
  // later.
  const std::optional<JudgedVersion> judged =
      NoThrow<std::optional<JudgedVersion>>(std::nullopt, [&] { return JudgedOf(file.path); });

  // Anything thrown before the verdict is settled (a broken promise
  // included) lets the file pass.
  const std::optional<Outcome> outcome =
      NoThrow<std::optional<Outcome>>(std::nullopt, [&] { return Decide(*index, file); });
  // A newer verdict that does not block supersedes a block of the path
  // still pending, before this event's own entry is recorded.
  if (!outcome || outcome->verdict != FileVerdict::Block) DropPendingAction(file.path, history.get());
  if (!outcome) return FileVerdict::Allow;
  NoThrow([&] { Record(*index, history.get(), file, application, *outcome, judged); });
  return outcome->verdict;
}

std::optional<FileProtection::Outcome> FileProtection::Decide(indexer::Indexer& index,
                                                              const File& file) {
  if (!RenewRow(index, file) || !WantsScan(file)) return std::nullopt;
  std::optional<ScanResults> results = Scan(file);
  if (!results || results->empty() || results->back().status == kScanStatusCancelled) {
    return std::nullopt;
  }
  return Judge(file, *results);
}

bool FileProtection::RenewRow(indexer::Indexer& index, const File& file) {
  index.Delete(file.path);  // there may be no row yet
  if (index.Add(indexer::FileRecord{file.path, file.where_from})) return true;
  LogError("Failed to add a file to indexer");
  return false;
}

bool FileProtection::WantsScan(const File& file) {
  DownloadAction action = DownloadAction::Scan;
  if (const auto callback = on_file_downloaded_.Get()) (*callback)(file, action);
  return action != DownloadAction::Skip;
}

// Nothing when the file is not scanned; otherwise the one value its scan
// ends with. Throws std::future_error for a promise that was dropped.
std::optional<ScanResults> FileProtection::Scan(const File& file) {
  if (!Scanner::IsInitialized()) return std::nullopt;
  ScanStartResult start = Scanner::ScanAsync(file);
  if (start.code != kOk) return std::nullopt;
  if (const auto callback = on_scan_start_.Get()) (*callback)(file);
  return start.results.get();
}

FileProtection::Outcome FileProtection::Judge(const File& file, ScanResults& results) {
  for (const ScanResult& result : results) {
    if (result.status != kScanStatusMalicious) continue;
    Action action = Action::Delete;
    if (const auto callback = on_malware_detected_.Get()) (*callback)(file, results, action);
    results.back().action_taken = static_cast<int32_t>(action);
    return Outcome{action == Action::None ? FileVerdict::Allow : FileVerdict::Block,
                   results.back()};
  }
  if (const auto callback = on_scan_end_.Get()) (*callback)(file, results);
  return Outcome{FileVerdict::Allow, results.back()};
}

void FileProtection::Record(indexer::Indexer& index, ScanHistory* history, const File& file,
                            const std::string& application, const Outcome& outcome,
                            const std::optional<JudgedVersion>& judged) {
  const int64_t timestamp = Now();
  const ScanResult& last = outcome.last;
  indexer::FileRecordUpdate update;
  update.sha256 = last.hash;
  update.scan_result = indexer::ScanResultInfo{last.status, timestamp};
  if (!index.Update(file.path, std::move(update))) LogError("Failed to update a file in indexer");

  const ScanEntry entry{file.path,        file.where_from, last.status, last.action_taken,
                        application,      last.details,    timestamp};
  if (outcome.verdict == FileVerdict::Block) {
    PendingScanEntries::Instance().Put(PendingAction{entry, judged});
  } else if (history != nullptr) {
    history->Insert(entry);  // a refused entry is not reported
  }
}

}  // namespace halvern
