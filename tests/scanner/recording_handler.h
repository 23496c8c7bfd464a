// A scan-outcome handler for tests: fulfils the waiting promises through
// PendingScans as file protection does, and records every event.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "file_protection/pending_scans.h"
#include "platform/mutex.h"
#include "scanner/scan_outcome_handler.h"

namespace halvern::test {

struct CompletionEvent {
  std::string scan_id;
  std::vector<ScanResult> results;
  bool fulfilled;  // a waiting promise took the results
  std::thread::id thread;
  uint64_t sequence;  // the order of every event's PendingScans operation
};

struct CancellationEvent {
  File file;
  std::string scan_id;
  bool fulfilled;  // a waiting promise took the cancelled record
  std::thread::id thread;
  uint64_t sequence;
};

// Safe for concurrent use; `mu_` guards the records and is held across each
// PendingScans operation, so that the sequence numbers give their order.
class RecordingHandler : public ScanOutcomeHandler {
 public:
  void OnScanCompleted(std::vector<ScanResult> results, const std::string& scan_id) override;
  void OnScanCancelled(const File& file, const std::string& scan_id) override;
  void OnTokenError(int32_t code) override;

  std::vector<CompletionEvent> Completions();
  std::vector<CancellationEvent> Cancellations();
  std::vector<int32_t> TokenErrors();

  // Waits until at least `count` completions were recorded; false after
  // `timeout` (so that a fault fails the test instead of hanging it).
  bool WaitForCompletions(std::size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  Mutex mu_;
  std::vector<CompletionEvent> completions_ GUARDED_BY(mu_);
  std::vector<CancellationEvent> cancellations_ GUARDED_BY(mu_);
  std::vector<int32_t> token_errors_ GUARDED_BY(mu_);
  uint64_t next_sequence_ GUARDED_BY(mu_) = 0;
};

}  // namespace halvern::test
