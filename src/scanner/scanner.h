// Scanner: the one connection to the scanning engine and its scans.
//
// There is no scanner object: the operations are static functions over
// process-wide state. Except where a comment says otherwise, they run on host
// threads inside exports that hold ApiMutex, so no two of them run at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "interface/engine_settings.h"
#include "scanner/file.h"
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
  // read) and keeps `handler` for every outcome until Shutdown has closed the
  // engine. Answers 0; 300 when the engine did not open (the scanner stays
  // closed and the handler is not kept); 302 when already open (nothing
  // changes, the new handler is dropped).
  static int32_t Init(const EngineSettings& settings, std::shared_ptr<ScanOutcomeHandler> handler);

  // Cancels every scan in flight (each raises the handler's OnScanCancelled
  // on this thread), switches the modules off, closes the engine (no engine
  // callback runs once it has returned), clears the handle and the latch and
  // drops the handler. Answers 0, or 301 when closed (nothing happens).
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

  // Starts a scan of `file` whose outcome fulfils `promise`. Runs on driver
  // client threads, several at once. Answers code 0 and the scan id: the
  // scan and its promise are registered, and the promise gets exactly one
  // value (results, or the cancelled record). Any other code (303 while the
  // latch is set, when the engine gave no id or memory ran out; 6 when the
  // scanner is not open or is shutting down) with an empty id: the promise
  // was dropped unregistered, and the caller must not wait for it. Never
  // throws.
  static ScanStartResult ScanAsync(const File& file,
                                   std::promise<std::vector<ScanResult>> promise) noexcept;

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
  // byte, raising the handler's OnScanCancelled on this thread. Nothing
  // happens when there is none.
  static void CancelScan(const std::string& path);
};

}  // namespace halvern
