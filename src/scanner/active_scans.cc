#include "scanner/active_scans.h"

#include <utility>

#include "drovix.h"
#include "file_protection/pending_scans.h"
#include "scanner/scanner.h"

namespace halvern {

ActiveScans& ActiveScans::Instance() {
  static ActiveScans* const instance = new ActiveScans;
  return *instance;
}

void ActiveScans::Open(std::shared_ptr<ScanOutcomeHandler> handler) {
  MutexLock lock(&mu_);
  closing_ = false;
  handler_.swap(handler);
  // The previous handler, if any, is released after the mutex.
}

void ActiveScans::DropHandler() {
  std::shared_ptr<ScanOutcomeHandler> dropped;  // released after the mutex
  MutexLock lock(&mu_);
  dropped.swap(handler_);
}

bool ActiveScans::BeginStart(uint64_t* seq, int32_t* handle) {
  MutexLock lock(&mu_);
  *handle = ScannerHandle.load();
  if (closing_ || *handle <= 0) return false;
  *seq = next_start_++;
  starting_.insert(*seq);
  return true;
}

ActiveScans::StartEnd ActiveScans::FinishStart(uint64_t seq, const std::string& scan_id,
                                               const File& file,
                                               std::promise<std::vector<ScanResult>> promise) {
  StartEnd end;
  MutexLock lock(&mu_);
  starting_.erase(seq);
  // Whatever happens below, a shutdown waiting for the starts must wake.
  struct SignalWhenIdle {
    ActiveScans* scans;
    ~SignalWhenIdle() {
      scans->mu_.AssertHeld();
      if (scans->starting_.empty()) scans->starts_done_.SignalAll();
    }
  } signal_when_idle{this};

  if (!scan_id.empty()) {
    const auto parked = early_.find(scan_id);
    if (parked != early_.end()) {
      end.claimed = std::move(parked->second.result_json);
      early_.erase(parked);
    } else {
      scans_.insert_or_assign(scan_id, file);
    }
    PendingScans::Instance().Register(scan_id, std::move(promise));
    end.registered = true;
  }
  end.strays = TakeStrays();
  end.handler = handler_;
  return end;
}

bool ActiveScans::TakeCompletion(const std::string& scan_id, std::string_view result_json,
                                 std::shared_ptr<ScanOutcomeHandler>* handler) {
  MutexLock lock(&mu_);
  if (scans_.erase(scan_id) == 0 && !starting_.empty()) {
    early_.insert_or_assign(scan_id, Parked{std::string(result_json), next_start_});
    return false;
  }
  *handler = handler_;
  return true;
}

void ActiveScans::CancelFirst(const std::string& path, int32_t handle) {
  MutexLock lock(&mu_);
  for (auto it = scans_.begin(); it != scans_.end(); ++it) {
    if (it->second.path != path) continue;
    Cancel(handle, it->first, it->second);
    scans_.erase(it);
    return;
  }
}

std::vector<ParkedCompletion> ActiveScans::CancelAll(int32_t handle,
                                                     std::shared_ptr<ScanOutcomeHandler>* handler) {
  MutexLock lock(&mu_);
  closing_ = true;
  // Starts never hold the mutex inside the engine, so they can all finish.
  while (!starting_.empty()) starts_done_.Wait();
  for (const auto& [scan_id, file] : scans_) Cancel(handle, scan_id, file);
  scans_.clear();
  *handler = handler_;
  return TakeStrays();
}

void ActiveScans::Destroy() {
  std::shared_ptr<ScanOutcomeHandler> dropped;  // released after the mutex
  MutexLock lock(&mu_);
  closing_ = true;
  scans_.clear();
  early_.clear();
  dropped.swap(handler_);
}

std::size_t ActiveScans::Size() {
  MutexLock lock(&mu_);
  return scans_.size();
}

bool ActiveScans::Contains(const std::string& scan_id) {
  MutexLock lock(&mu_);
  return scans_.count(scan_id) != 0;
}

std::vector<ParkedCompletion> ActiveScans::TakeStrays() {
  std::vector<ParkedCompletion> strays;
  for (auto it = early_.begin(); it != early_.end();) {
    // Every start under way when it was parked has a smaller number.
    if (starting_.empty() || it->second.parked_at <= *starting_.begin()) {
      strays.push_back({it->first, std::move(it->second.result_json)});
      it = early_.erase(it);
    } else {
      ++it;
    }
  }
  return strays;
}

void ActiveScans::Cancel(int32_t handle, const std::string& scan_id, const File& file) {
  AV_Cancel_ScanEx(handle, scan_id.c_str());
  bool handed_on = false;
  try {
    if (handler_) {
      handler_->OnScanCancelled(file, scan_id);
      handed_on = true;
    }
  } catch (...) {
  }
  if (handed_on) return;
  try {
    PendingScans::Instance().Cancel(scan_id);  // no waiter may be left behind
  } catch (...) {
  }
}

void HandOnCompletion(ScanOutcomeHandler* handler, const std::string& scan_id,
                      std::string_view result_json) noexcept {
  bool handed_on = false;
  try {
    std::vector<ScanResult> results;
    try {
      results = Scanner::ParseResults(result_json, handler);
    } catch (...) {
      results.clear();  // a token-error handler that threw: no results
    }
    if (handler != nullptr) {
      handler->OnScanCompleted(std::move(results), scan_id);
      handed_on = true;
    }
  } catch (...) {
  }
  if (handed_on) return;
  try {
    PendingScans::Instance().Complete(scan_id, {});  // no waiter may be left behind
  } catch (...) {
  }
}

}  // namespace halvern
