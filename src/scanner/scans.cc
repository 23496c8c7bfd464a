// Asynchronous scans: start, completion and cancellation by path.
#include <cstring>
#include <string>
#include <utility>

#include "drovix.h"
#include "interface/log.h"
#include "interface/result_codes.h"
#include "scanner/active_scans.h"
#include "scanner/scanner.h"

namespace halvern {
namespace {

extern "C" void CompletionCallback(const char* scan_id, const char* result_json) {
  Scanner::OnScanResult(scan_id, result_json);
}

// Takes over the engine's id: copies it, then releases the engine's copy.
std::string AdoptScanId(char* raw) noexcept {
  std::string scan_id;
  try {
    if (raw != nullptr) scan_id = raw;
  } catch (...) {
    scan_id.clear();  // no memory for the copy: treated as no id
  }
  if (raw != nullptr) AV_Free(raw);
  return scan_id;
}

void HandOnStart(ActiveScans::StartEnd& end, const std::string& scan_id) noexcept {
  if (end.claimed) HandOnCompletion(end.handler.get(), scan_id, *end.claimed);
  for (const ParkedCompletion& stray : end.strays) {
    HandOnCompletion(end.handler.get(), stray.scan_id, stray.result_json);
  }
}

}  // namespace

ScanStartResult Scanner::ScanAsync(const File& file,
                                   std::promise<std::vector<ScanResult>> promise) noexcept {
  if (TokenErrorLatch.load() != 0) return {HV_SCAN_REFUSED, {}};
  try {
    ActiveScans& scans = ActiveScans::Instance();
    uint64_t seq = 0;
    int32_t handle = 0;
    if (!scans.BeginStart(&seq, &handle)) return {HV_SCANNER_NOT_OPEN, {}};

    // No lock is held here: the engine may complete the scan inside this call.
    std::string scan_id = AdoptScanId(AV_Scan_Async(
        handle, &CompletionCallback, file.path.c_str(), file.where_from.c_str(), 0, 0));

    ActiveScans::StartEnd end = scans.FinishStart(seq, scan_id, file, std::move(promise));
    HandOnStart(end, scan_id);
    if (!end.registered) {
      LogError("Scanning engine gave no scan id");
      return {HV_SCAN_REFUSED, {}};
    }
    return {HV_OK, std::move(scan_id)};
  } catch (...) {
    return {HV_SCAN_REFUSED, {}};  // exhausted memory: the caller does not wait
  }
}

void Scanner::OnScanResult(const char* scan_id, const char* result_json) noexcept {
  try {
    const std::string id = scan_id != nullptr ? scan_id : "";
    const std::string_view json = result_json != nullptr ? result_json : "";
    std::shared_ptr<ScanOutcomeHandler> handler;
    if (!ActiveScans::Instance().TakeCompletion(id, json, &handler)) return;  // parked
    HandOnCompletion(handler.get(), id, json);
  } catch (...) {
  }
}

void Scanner::CancelScan(const std::string& path) {
  ActiveScans::Instance().CancelFirst(path, ScannerHandle.load());
}

}  // namespace halvern
