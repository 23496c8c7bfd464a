// The driver's later notice on a blocked file: the host's action is carried
// out on the judged file and the file's pending entry written with what was
// done. A newer verdict on the path supersedes the pending action.
#include "common/log.h"
#include "common/no_throw.h"
#include "file_protection/actions.h"
#include "file_protection/file_protection.h"
#include "file_protection/pending_scan_entries.h"
#include "platform/path.h"

namespace halvern {
namespace {

// The only flag on which the pending action is carried out.
constexpr uint8_t kFileEventDone = 1;

constexpr int32_t kNothingDone = static_cast<int32_t>(Action::None);

}  // namespace

void FileProtection::OnFileEventCompleted(const std::string& path, uint8_t flag) noexcept {
  if (flag != kFileEventDone) return;
  const std::shared_ptr<indexer::Indexer> index = index_.Load();
  if (!index) return;  // not started: the entry waits for a later notice
  const std::shared_ptr<ScanHistory> history = history_.Load();
  std::optional<PendingAction> pending = NoThrow<std::optional<PendingAction>>(
      std::nullopt, [&] { return PendingScanEntries::Instance().Take(path); });
  if (!pending) return;
  ScanEntry& entry = pending->entry;
  entry.action = NoThrow<int32_t>(kNothingDone, [&] {
    return CarryOut(*index, platform::Utf8ToPath(entry.file_name), entry.action, pending->judged);
  });
  if (history) NoThrow([&] { history->Insert(entry); });  // a refused entry is not reported
}

void FileProtection::DropPendingAction(const std::string& path, ScanHistory* history) noexcept {
  NoThrow([&] {
    std::optional<PendingAction> pending = PendingScanEntries::Instance().Take(path);
    if (!pending || history == nullptr) return;
    pending->entry.action = kNothingDone;
    history->Insert(pending->entry);  // a refused entry is not reported
  });
}

int32_t FileProtection::CarryOut(indexer::Indexer& index, const boost::filesystem::path& path,
                                 int32_t action, const std::optional<JudgedVersion>& judged) {
  const Action chosen = static_cast<Action>(action);
  // Any other answer leaves the file alone.
  if (chosen != Action::Delete && chosen != Action::Quarantine) return kNothingDone;
  if (!judged) {
    LogError("File could not be identified when it was judged");
    return kNothingDone;
  }
  return chosen == Action::Delete ? DeleteFile(index, path, *judged)
                                  : QuarantineFile(index, path, *judged);
}

}  // namespace halvern
