// A scan-outcome handler for tests: records every event it is told of, in
// order, with its thread, and counts the events that begin after the test
// said that Shutdown had returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "scanner/scan_outcome_handler.h"

namespace halvern::test {

struct CancellationEvent {
  File file;
  std::string scan_id;
  bool still_pending;  // the scan's promise was still registered when told
  std::thread::id thread;
  uint64_t sequence;
};

struct TokenErrorEvent {
  int32_t code;
  std::thread::id thread;
  uint64_t sequence;
};

// Safe for concurrent use; `mu_` guards the records.
class RecordingHandler : public ScanOutcomeHandler {
 public:
  void OnScanCancelled(const File& file, const std::string& scan_id) override;
  void OnTokenError(int32_t code) override;

  std::vector<CancellationEvent> Cancellations();
  std::vector<TokenErrorEvent> TokenErrorEvents();
  std::vector<int32_t> TokenErrors();

  // Set once Shutdown has returned: every event from then on is a fault.
  void MarkShutdownReturned() { shutdown_returned_ = true; }
  int EventsAfterShutdown() const { return after_shutdown_; }

 private:
  void CountIfAfterShutdown();

  std::atomic<bool> shutdown_returned_{false};
  std::atomic<int> after_shutdown_{0};
  Mutex mu_;
  std::vector<CancellationEvent> cancellations_ GUARDED_BY(mu_);
  std::vector<TokenErrorEvent> token_errors_ GUARDED_BY(mu_);
  uint64_t next_sequence_ GUARDED_BY(mu_) = 0;
};

}  // namespace halvern::test
