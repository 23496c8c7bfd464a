#include "scanner/recording_handler.h"

#include <utility>

namespace halvern::test {

void RecordingHandler::OnScanCompleted(std::vector<ScanResult> results,
                                       const std::string& scan_id) {
  MutexLock lock(&mu_);
  const bool fulfilled = PendingScans::Instance().Complete(scan_id, results);
  completions_.push_back(
      {scan_id, std::move(results), fulfilled, std::this_thread::get_id(), next_sequence_++});
}

void RecordingHandler::OnScanCancelled(const File& file, const std::string& scan_id) {
  MutexLock lock(&mu_);
  const bool fulfilled = PendingScans::Instance().Cancel(scan_id);
  cancellations_.push_back({file, scan_id, fulfilled, std::this_thread::get_id(), next_sequence_++});
}

void RecordingHandler::OnTokenError(int32_t code) {
  MutexLock lock(&mu_);
  token_errors_.push_back(code);
}

std::vector<CompletionEvent> RecordingHandler::Completions() {
  MutexLock lock(&mu_);
  return completions_;
}

std::vector<CancellationEvent> RecordingHandler::Cancellations() {
  MutexLock lock(&mu_);
  return cancellations_;
}

std::vector<int32_t> RecordingHandler::TokenErrors() {
  MutexLock lock(&mu_);
  return token_errors_;
}

bool RecordingHandler::WaitForCompletions(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Completions().size() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace halvern::test
