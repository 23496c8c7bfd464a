// The engine's control side: the call log, the settings of the control
// interface and the counters.
#include <utility>

#include "drovix_control.h"
#include "engine.h"

namespace halvern::drovix {

void Engine::Record(std::string line) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back(std::move(line));
}

std::string Engine::CallLog() {
  std::lock_guard<std::mutex> lock(mu_);
  std::string text;
  for (const std::string& line : calls_) text += line + '\n';
  return text;
}

void Engine::ClearCallLog() {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.clear();
}

void Engine::Reset() {
  int32_t handle;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Only read here; Close takes `mu_` itself, so it must be called after this block has released
    // it.
    handle = open_handle_;
  }
  // Closing first ends the workers and waits for callbacks, so no scan of that connection is
  // running when the settings are cleared.
  if (handle > 0) Close(handle);
  std::lock_guard<std::mutex> lock(mu_);
  calls_.clear();
  logger_ = nullptr;
  next_handle_ = 1;
  init_answer_.reset();
  scripts_.clear();
  modes_.clear();
  default_mode_ = DROVIX_COMPLETE_ON_WORKER;
  delay_ms_ = 0;
  late_completion_ = false;
  id_fault_ = DROVIX_ID_NORMAL;
  // ids_outstanding_ is left as it is, because ids handed out earlier are still with their
  // callers.
  delivered_ = 0;
}

void Engine::SetInitAnswer(int32_t answer) {
  std::lock_guard<std::mutex> lock(mu_);
  // Stays in force for each later Open until Reset; 7 opens with handle 7, while -3 makes Open
  // fail with -3.
  init_answer_ = answer;
}

void Engine::SetScript(const std::string& path, const char* result_json) {
  std::lock_guard<std::mutex> lock(mu_);
  // Null removes the script, whereas an empty text is kept and delivered as the result.
  if (result_json == nullptr) {
    scripts_.erase(path);
  } else {
    scripts_[path] = result_json;
  }
}

void Engine::SetMode(const char* path, int32_t mode) {
  std::lock_guard<std::mutex> lock(mu_);
  if (path == nullptr) {
    // The default covers paths that have no mode of their own.
    default_mode_ = mode;
  } else {
    modes_[path] = mode;
  }
}

void Engine::SetDelayMs(uint32_t delay_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  // Read when a scan reaches its delay, so scans already under way may still pick it up.
  delay_ms_ = delay_ms;
}

uint32_t Engine::ReleaseHeld() {
  std::lock_guard<std::mutex> lock(mu_);
  // Counts the scans handed back to the workers, whose callbacks may not have run yet. A scan that
  // has not reached held_ is not released by this call.
  const auto count = static_cast<uint32_t>(held_.size());
  for (auto& scan : held_) {
    scan->released = true;
    queue_.push_back(scan);
  }
  held_.clear();
  work_cv_.notify_all();
  return count;
}

uint32_t Engine::ReleaseStarts() {
  uint32_t count;
  {
    std::lock_guard<std::mutex> lock(mu_);
    count = starts_held_;
    // The changed number, not the notification, is what lets the waiting starts go on.
    ++start_release_;
  }
  stop_cv_.notify_all();
  return count;
}

uint32_t Engine::StartsHeld() {
  std::lock_guard<std::mutex> lock(mu_);
  return starts_held_;
}

void Engine::SetLateCompletion(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  late_completion_ = on;
}

void Engine::SetIdFault(int32_t fault) {
  std::lock_guard<std::mutex> lock(mu_);
  id_fault_ = fault;
}

uint32_t Engine::InFlight() {
  std::lock_guard<std::mutex> lock(mu_);
  // Includes scans that are queued, delayed, held or waiting in a held start.
  return in_flight_;
}

uint32_t Engine::Delivered() {
  std::lock_guard<std::mutex> lock(mu_);
  return delivered_;
}

uint32_t Engine::HeldCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return static_cast<uint32_t>(held_.size());
}

uint32_t Engine::IdsOutstanding() {
  std::lock_guard<std::mutex> lock(mu_);
  return ids_outstanding_;
}

}  // namespace halvern::drovix
