// What the scanner tells the one who opened it, besides the results that it
// delivers through each scan's future: cancellations and token errors.
#pragma once

#include <cstdint>
#include <string>

#include "common/file.h"

namespace halvern {

// Implementations must be safe for concurrent use and should not throw (the
// scanner catches anyway, so that nothing unwinds into the engine). Nothing
// reaches a handler once Scanner::Shutdown has returned.
class ScanOutcomeHandler {
 public:
  virtual ~ScanOutcomeHandler() = default;

  // A scan cancelled by path or at shutdown, after its future received the
  // cancelled record. Runs on the host thread that cancels, with the
  // ActiveScans mutex held: it must not call the scanner.
  virtual void OnScanCancelled(const File& file, const std::string& scan_id) = 0;

  // The engine reported a token error (400, 401, 403) and the latch went
  // from clear to set. Runs on an engine thread, or on the driver-client
  // thread that started the scan when the engine completed it before its
  // start had returned. No lock of the scanner is held.
  virtual void OnTokenError(int32_t code) = 0;
};

}  // namespace halvern
