/*
 * Keeps cancellations and token errors in two lists under one mutex and numbers both from a shared
 * counter, so a test can order events across the lists. Readers get copies taken under the lock
 * and may go through them while further events arrive.
 */
#include "scanner/recording_handler.h"

#include "scanner/pending_scans.h"

namespace halvern::test {

void RecordingHandler::CountIfAfterShutdown() {
  if (shutdown_returned_) ++after_shutdown_;
}

void RecordingHandler::OnScanCancelled(const File& file, const std::string& scan_id) {
  CountIfAfterShutdown();
  // Asked before `mu_` is taken, so the registry is never queried while the recorder's own lock is
  // held.
  const bool still_pending = PendingScans::Instance().Contains(scan_id);
  MutexLock lock(&mu_);
  cancellations_.push_back(
      {file, scan_id, still_pending, std::this_thread::get_id(), next_sequence_++});
}

void RecordingHandler::OnTokenError(int32_t code) {
  CountIfAfterShutdown();
  MutexLock lock(&mu_);
  token_errors_.push_back({code, std::this_thread::get_id(), next_sequence_++});
}

std::vector<CancellationEvent> RecordingHandler::Cancellations() {
  MutexLock lock(&mu_);
  return cancellations_;
}

std::vector<TokenErrorEvent> RecordingHandler::TokenErrorEvents() {
  MutexLock lock(&mu_);
  return token_errors_;
}

std::vector<int32_t> RecordingHandler::TokenErrors() {
  std::vector<int32_t> codes;
  for (const TokenErrorEvent& event : TokenErrorEvents()) codes.push_back(event.code);
  return codes;
}

}  // namespace halvern::test
