// The driver's later notice on a blocked file: the host's action is carried
// out and the file's pending entry written with what was done.
#include "common/no_throw.h"
#include "file_protection/actions.h"
#include "file_protection/file_protection.h"
#include "file_protection/pending_scan_entries.h"
#include "platform/path.h"

namespace halvern {
namespace {

// The only flag on which the pending action is carried out.
constexpr uint8_t kFileEventDone = 1;

}  // namespace

void FileProtection::OnFileEventCompleted(const std::string& path, uint8_t flag) noexcept {
  if (flag != kFileEventDone) return;
  const std::shared_ptr<indexer::Indexer> index = index_.Load();
  if (!index) return;  // not started: the entry waits for a later notice
  const std::shared_ptr<ScanHistory> history = history_.Load();
  std::optional<ScanEntry> entry = NoThrow<std::optional<ScanEntry>>(
      std::nullopt, [&] { return PendingScanEntries::Instance().Take(path); });
  if (!entry) return;
  entry->action = NoThrow<int32_t>(static_cast<int32_t>(Action::None), [&] {
    return CarryOut(*index, platform::Utf8ToPath(entry->file_name), entry->action);
  });
  if (history) NoThrow([&] { history->Insert(*entry); });  // a refused entry is not reported
}

int32_t FileProtection::CarryOut(indexer::Indexer& index, const boost::filesystem::path& path,
                                 int32_t action) {
  switch (static_cast<Action>(action)) {
    case Action::Delete: return DeleteFile(index, path);
    case Action::Quarantine: return QuarantineFile(index, path);
    default: return static_cast<int32_t>(Action::None);  // any other answer leaves the file alone
  }
}

}  // namespace halvern
