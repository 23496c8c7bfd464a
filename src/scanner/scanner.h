// Scanner: the one connection to the scanning engine and its scans.
//
// There is no scanner object: the operations are static functions over
// process-wide state. Except where a comment says otherwise, they run on host
// threads inside exports that hold ApiMutex, so no two of them run at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "common/engine_settings.h"
#include "common/file.h"
#include "scanner/scan_outcome_handler.h"
#include "scanner/scan_result.h"

namespace halvern {

// What AV_Init answered: greater than 0 while the scanner is open. Written
// only by Scanner::Init and Scanner::Shutdown; read on any thread.
extern std::atomic<int32_t> ScannerHandle;

// Set from 0 to 1 by the first token error of the engine; cleared by
// Scanner::SetToken and Scanner::Shutdown. While set, scans are refused.
extern std::atomic<uint8_t> TokenErrorLatch;

class Scanner {
 public:
  Scanner() = delete;

  // Opens the connection with the settings' token and URL (nothing else is
  // read) and keeps `handler` for cancellations and token errors until
  // Shutdown has closed the engine. Answers 0; 300 when the engine did not open (the scanner stays
  // closed and the handler is not kept); 302 when already open (nothing
  // changes, the new handler is dropped).
  static int32_t Init(const EngineSettings& settings, std::shared_ptr<ScanOutcomeHandler> handler);

  // Refuses new scans and waits until no start is under way, cancels every
  // scan in flight (each future receives the cancelled record, then the
  // handler's OnScanCancelled runs on this thread), switches the modules
  // off, closes the engine (no engine callback runs once it has returned),
  // clears the handle and the latch and drops the handler: once it has
  // returned, nothing of this connection reaches the handler. Answers 0, or
  // 301 when closed (nothing happens).
  static int32_t Shutdown();

  // True while the scanner is open. Any thread.
  static bool IsInitialized();

  // REQUIRES for the operations below up to OnEngineLog: the scanner is open.
  static void AllowUpload(bool allow);
  // Creates the model directory with its missing parents, then switches the
  // model on with it. False, with an error line and no engine call, when the
  // directory cannot be created.
  static bool EnableMlModel(const boost::filesystem::path& model_dir);
  static void DisableMlModel();
  static bool IsMlModelLoaded();
  // Hands the token (UTF-8) to the engine and clears the latch.
  static void SetToken(const std::string& token);
  static void SetApiUrl(const std::string& url);

  // The engine's log callback: turns a line into a line of the library's log.
  // Engine threads; never throws.
  static void OnEngineLog(int32_t level, const char* message) noexcept;

  // Starts a scan of `file`. Runs on driver-client threads, several at once.
  // Answers code 0, the scan id and the future of its results: the scan is
  // registered, and the future receives exactly one value (the results, or
  // the one cancelled record). Any other code (303 while the latch is set,
  // when the engine gave no id or memory ran out; 6 when the scanner is not
  // open or is shutting down) with an empty id and no future: the file is
  // not being scanned. A completion that arrives before this call returns is
  // handed on by this thread, so the handler's OnTokenError may run here.
  // Never throws.
  static ScanStartResult ScanAsync(const File& file) noexcept;

  // The engine's completion callback. Engine threads; never throws.
  static void OnScanResult(const char* scan_id, const char* result_json) noexcept;

  // Reads the engine's result JSON. A token error (400, 401, 403 as the last
  // element's "errorId") sets the latch and, when this call set it, raises
  // `handler`'s OnTokenError (if a handler is given). Answers the records in
  // array order; empty for a token error, an empty array or a text that
  // cannot be read. Any thread; throws only what the handler throws, or for
  // exhausted memory.
  static std::vector<ScanResult> ParseResults(std::string_view text, ScanOutcomeHandler* handler);

  // Cancels the first scan in flight whose file path equals `path` byte for
  // byte: the engine is told, the future receives the cancelled record, and
  // the handler's OnScanCancelled runs on this thread. A scan of that path
  // whose start is still inside the engine is waited for and then cancelled,
  // unless its completion has arrived meanwhile (the result stands). Nothing
  // happens when there is no scan of the path.
  static void CancelScan(const std::string& path);
};

}  // namespace halvern
