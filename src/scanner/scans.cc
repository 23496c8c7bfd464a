// Asynchronous scans: start, completion and cancellation by path.
#include <string>
#include <utility>

#include "common/log.h"
#include "common/no_throw.h"
#include "common/result_codes.h"
#include "drovix.h"
#include "scanner/active_scans.h"
#include "scanner/scanner.h"

namespace halvern {
namespace {

extern "C" void CompletionCallback(const char* scan_id, const char* result_json) {
  Scanner::OnScanResult(scan_id, result_json);
}

// Takes over the engine's id: copies it, then releases the engine's copy. No
// memory for the copy reads as no id.
std::string AdoptScanId(char* raw) noexcept {
  std::string scan_id = NoThrow<std::string>({}, [&] { return std::string(raw != nullptr ? raw : ""); });
  if (raw != nullptr) AV_Free(raw);
  return scan_id;
}

ScanStartResult Refused(int32_t code) noexcept { return ScanStartResult{code, {}, {}}; }

// Ends a start's time under way on every way out of ScanAsync.
class UnderWay {
 public:
  explicit UnderWay(ActiveScans& scans) : scans_(scans) {}
  ~UnderWay() { scans_.EndStart(); }
  UnderWay(const UnderWay&) = delete;
  UnderWay& operator=(const UnderWay&) = delete;

 private:
  ActiveScans& scans_;
};

}  // namespace

ScanStartResult Scanner::ScanAsync(const File& file) noexcept {
  if (TokenErrorLatch.load() != 0) return Refused(kScanRefused);
  // Exhausted memory: the file passes, and nothing waits.
  return NoThrow<ScanStartResult>(Refused(kScanRefused), [&]() -> ScanStartResult {
    std::promise<ScanResults> promise;
    std::future<ScanResults> results = promise.get_future();
    ActiveScans& scans = ActiveScans::Instance();
    int32_t handle = 0;
    const std::optional<uint64_t> seq = scans.BeginStart(file, &handle);
    if (!seq) return Refused(kScannerNotOpen);
    const UnderWay under_way(scans);

    // No lock is held here: the engine may complete the scan inside this call.
    std::string scan_id = AdoptScanId(AV_Scan_Async(
        handle, &CompletionCallback, file.path.c_str(), file.where_from.c_str(), 0, 0));

    ActiveScans::StartEnd end = scans.FinishStart(*seq, scan_id, std::move(promise));
    for (Delivery& delivery : end.deliveries) HandOn(end.handler.get(), delivery);
    if (!end.registered) {
      LogError("Scanning engine gave no scan id");
      return Refused(kScanRefused);
    }
    return ScanStartResult{kOk, std::move(scan_id), std::move(results)};
  });
}

void Scanner::OnScanResult(const char* scan_id, const char* result_json) noexcept {
  NoThrow([&] {
    const std::string id = scan_id != nullptr ? scan_id : "";
    Delivery delivery;
    delivery.result_json = result_json != nullptr ? result_json : "";
    std::shared_ptr<ScanOutcomeHandler> handler;
    if (!ActiveScans::Instance().TakeCompletion(id, delivery.result_json, &delivery.promise,
                                                &handler)) {
      return;  // parked: its start hands it on
    }
    HandOn(handler.get(), delivery);
  });
}

void Scanner::CancelScan(const std::string& path) {
  ActiveScans::Instance().CancelFirst(path, ScannerHandle.load());
}

}  // namespace halvern
