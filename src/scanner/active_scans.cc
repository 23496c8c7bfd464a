#include "scanner/active_scans.h"

#include <utility>

#include "common/no_throw.h"
#include "drovix.h"
#include "platform/never_destroyed.h"
#include "scanner/pending_scans.h"
#include "scanner/scanner.h"

namespace halvern {

ActiveScans& ActiveScans::Instance() {
  // The unload step empties it (interface/lifecycle.h).
  static NeverDestroyed<ActiveScans> scans;
  return scans.get();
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

std::optional<uint64_t> ActiveScans::BeginStart(const File& file, int32_t* handle) {
  MutexLock lock(&mu_);
  *handle = ScannerHandle.load();
  if (closing_ || *handle <= 0) return std::nullopt;
  const uint64_t seq = next_start_;
  starting_.emplace(seq, file);
  ++next_start_;
  ++under_way_;
  return seq;
}

ActiveScans::StartEnd ActiveScans::FinishStart(uint64_t seq, const std::string& scan_id,
                                               std::promise<ScanResults> promise) {
  StartEnd end;
  MutexLock lock(&mu_);
  // First, so that parked completions and waiting cancels move on whatever
  // happens below.
  auto started = starting_.extract(seq);
  changed_.SignalAll();
  end.handler = handler_;
  if (!scan_id.empty()) {
    const auto parked = early_.find(scan_id);
    if (parked != early_.end()) {
      end.deliveries.push_back({std::move(parked->second.result_json), std::move(promise)});
      early_.erase(parked);
    } else {
      scans_.insert_or_assign(scan_id, std::move(started.mapped()));
      PendingScans::Instance().Register(scan_id, std::move(promise));
    }
    end.registered = true;
  }
  TakeStraysLocked(&end.deliveries);
  return end;
}

void ActiveScans::EndStart() noexcept {
  MutexLock lock(&mu_);
  if (--under_way_ == 0) changed_.SignalAll();
}

bool ActiveScans::TakeCompletion(const std::string& scan_id, std::string_view result_json,
                                 std::optional<std::promise<ScanResults>>* promise,
                                 std::shared_ptr<ScanOutcomeHandler>* handler) {
  MutexLock lock(&mu_);
  if (scans_.erase(scan_id) != 0) {
    *promise = PendingScans::Instance().Take(scan_id);
  } else if (!starting_.empty()) {
    early_.insert_or_assign(scan_id, Parked{std::string(result_json), next_start_});
    return false;
  }
  *handler = handler_;
  return true;
}

void ActiveScans::CancelFirst(const std::string& path, int32_t handle) {
  MutexLock lock(&mu_);
  auto found = FindScanLocked(path);
  if (found == scans_.end()) {
    std::optional<uint64_t> start;
    for (const auto& [seq, file] : starting_) {
      if (file.path == path) {
        start = seq;
        break;
      }
    }
    if (!start) return;
    ++cancels_waiting_;
    // Starts never hold the mutex inside the engine, so this one returns.
    while (starting_.count(*start) != 0) changed_.Wait();
    --cancels_waiting_;
    found = FindScanLocked(path);
    if (found == scans_.end()) return;  // its completion came first: the result stands
  }
  const auto entry = scans_.extract(found);
  CancelLocked(handle, entry.key(), entry.mapped());
}

std::vector<Delivery> ActiveScans::CancelAll(int32_t handle,
                                             std::shared_ptr<ScanOutcomeHandler>* handler) {
  MutexLock lock(&mu_);
  closing_ = true;
  // Starts hold the mutex neither inside the engine nor while they hand on,
  // so every start under way ends.
  while (under_way_ != 0) changed_.Wait();
  for (const auto& [scan_id, file] : scans_) CancelLocked(handle, scan_id, file);
  scans_.clear();
  *handler = handler_;
  std::vector<Delivery> strays;
  TakeStraysLocked(&strays);
  return strays;
}

void ActiveScans::Destroy() {
  // Swapped out rather than cleared, so that no table of theirs stays
  // allocated; released after the mutex.
  Scans scans;
  std::unordered_map<std::string, Parked> early;
  std::map<uint64_t, File> starting;
  std::shared_ptr<ScanOutcomeHandler> dropped;
  MutexLock lock(&mu_);
  closing_ = true;
  scans.swap(scans_);
  early.swap(early_);
  starting.swap(starting_);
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

bool ActiveScans::Closing() {
  MutexLock lock(&mu_);
  return closing_;
}

std::size_t ActiveScans::CancelsWaiting() {
  MutexLock lock(&mu_);
  return cancels_waiting_;
}

void ActiveScans::TakeStraysLocked(std::vector<Delivery>* deliveries) {
  for (auto it = early_.begin(); it != early_.end();) {
    // Every start that was starting when it was parked has a smaller number.
    if (starting_.empty() || it->second.parked_at <= starting_.begin()->first) {
      deliveries->push_back({std::move(it->second.result_json), std::nullopt});
      it = early_.erase(it);
    } else {
      ++it;
    }
  }
}

ActiveScans::Scans::iterator ActiveScans::FindScanLocked(const std::string& path) {
  for (auto it = scans_.begin(); it != scans_.end(); ++it) {
    if (it->second.path == path) return it;
  }
  return scans_.end();
}

void ActiveScans::CancelLocked(int32_t handle, const std::string& scan_id, const File& file) {
  AV_Cancel_ScanEx(handle, scan_id.c_str());
  NoThrow([&] { PendingScans::Instance().Cancel(scan_id); });
  ScanOutcomeHandler* const handler = handler_.get();
  if (handler != nullptr) NoThrow([&] { handler->OnScanCancelled(file, scan_id); });
}

void HandOn(ScanOutcomeHandler* handler, Delivery& delivery) noexcept {
  // A token-error handler that throws, or memory that runs out, leaves no
  // results; the promise still receives its one value.
  ScanResults results = NoThrow<ScanResults>(
      {}, [&] { return Scanner::ParseResults(delivery.result_json, handler); });
  if (delivery.promise) NoThrow([&] { delivery.promise->set_value(std::move(results)); });
}

}  // namespace halvern
