// How a scan's outcome leaves the scanner: the receiver that file protection
// implements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scanner/file.h"
#include "scanner/scan_result.h"

namespace halvern {

// Implementations must be safe for concurrent use and should not throw (the
// scanner catches anyway, so that nothing unwinds into the engine).
class ScanOutcomeHandler {
 public:
  virtual ~ScanOutcomeHandler() = default;

  // A scan's completion, parsed: empty when the result carried a token error
  // or could not be read. Also called for completions of scans that are no
  // longer waited for (cancelled, or never registered), to be dropped. Runs
  // on an engine thread, or on the thread that started the scan when the
  // engine completed it before its start returned; no lock of the scanner is
  // held.
  virtual void OnScanCompleted(std::vector<ScanResult> results, const std::string& scan_id) = 0;

  // A scan cancelled by path or at shutdown. Runs on a host thread with the
  // ActiveScans mutex held: it may take the PendingScans mutex, and must not
  // call the scanner.
  virtual void OnScanCancelled(const File& file, const std::string& scan_id) = 0;

  // The engine reported a token error and the latch went from clear to set.
  // Runs on an engine thread, or on a scan's starting thread (see above).
  virtual void OnTokenError(int32_t code) = 0;
};

}  // namespace halvern
