// The engine itself: its connection, its scans, the workers that complete
// them and the delivery of completions.
#include "engine.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "drovix_control.h"
#include "file_scan.h"

namespace halvern::drovix {
namespace {

// Held and delayed scans wait in containers, not on a worker, so four is the limit on worker scans
// and callbacks running at one time.
constexpr int kWorkers = 4;

// Uses malloc because FreeId gives the memory back with std::free. The extra byte holds the NUL;
// null means memory ran out.
char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

Engine& Engine::Get() {
  static Engine* const engine = new Engine;
  return *engine;
}

void Engine::SetLogger(AV_LogCallback logger) {
  std::lock_guard<std::mutex> lock(mu_);
  logger_ = logger;
}

void Engine::EmitLog(int32_t level, const char* message) {
  AV_LogCallback logger;
  {
    // Copied under the lock and called without it, so a logger may call back into the engine.
    std::lock_guard<std::mutex> lock(mu_);
    logger = logger_;
  }
  if (logger == nullptr) return;
  const std::string text = message != nullptr ? message : "";
  std::thread engine_thread([&] { logger(level, text.c_str()); });
  // The join keeps `text` and `logger`, both captured by reference, alive until the callback has
  // returned.
  engine_thread.join();
}

int32_t Engine::Open() {
  std::lock_guard<std::mutex> lock(mu_);
  // One connection at a time: a second Open, or one made while Close is still draining, gets -1.
  if (open_handle_ > 0 || stopping_) return -1;
  // A scripted answer uses up no handle number. One of zero or below is returned as a failed open,
  // with no workers started.
  const int32_t answer = init_answer_ ? *init_answer_ : next_handle_++;
  if (answer <= 0) return answer;
  open_handle_ = answer;
  connection_ = Connection{};
  for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  return answer;
}

int32_t Engine::Close(int32_t handle) {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (handle <= 0 || handle != open_handle_ || stopping_) return -1;
    // Set in the same locked section that takes the workers away, so a second Close gets -1 and no
    // thread is joined twice.
    stopping_ = true;
    workers.swap(workers_);
  }
  work_cv_.notify_all();
  stop_cv_.notify_all();
  // Joined without `mu_`, which the workers need in order to see stopping_ and leave. A completion
  // must not call Close, since Close waits for running callbacks to return.
  for (std::thread& worker : workers) worker.join();
  std::unique_lock<std::mutex> lock(mu_);
  // Completions on callers' threads may still be running.
  done_cv_.wait(lock, [this] { return running_callbacks_ == 0; });
  // Finish erases from scans_, so the scans are copied out first; erasing inside a loop over the
  // map would invalidate its iterator.
  std::vector<std::shared_ptr<Scan>> dropped;
  for (auto& entry : scans_) dropped.push_back(entry.second);
  for (auto& scan : dropped) Finish(*scan);
  queue_.clear();
  delayed_.clear();
  held_.clear();
  open_handle_ = 0;
  stopping_ = false;
  return 0;
}

bool Engine::MlLoaded() {
  std::lock_guard<std::mutex> lock(mu_);
  return open_handle_ > 0 && connection_.modules.count("quickscan") != 0 &&
         !connection_.model_dir.empty();
}

char* Engine::StartScan(int32_t handle, AV_ScanCompletion completion, const char* path) {
  std::unique_lock<std::mutex> lock(mu_);
  if (handle <= 0 || handle != open_handle_ || stopping_ || completion == nullptr ||
      path == nullptr || id_fault_ == DROVIX_ID_NULL) {
    return nullptr;
  }
  if (id_fault_ == DROVIX_ID_EMPTY) {
    // No scan is started for an empty id, yet the copy is counted, since the caller has to free it
    // like a real one.
    char* empty = CopyText("");
    if (empty != nullptr) ++ids_outstanding_;
    return empty;
  }
  auto scan = std::make_shared<Scan>();
  scan->id = "scan-" + std::to_string(next_id_++);
  scan->completion = completion;
  scan->path = path;
  // Mode and script are read once, here; changing them later does not affect a scan that has
  // already started.
  const auto mode = modes_.find(scan->path);
  scan->mode = mode != modes_.end() ? mode->second : default_mode_;
  const auto script = scripts_.find(scan->path);
  if (script != scripts_.end()) scan->result = script->second;
  char* id = CopyText(scan->id);
  // Checked before the scan is registered, so a failed copy leaves no scan behind whose id nobody
  // knows.
  if (id == nullptr) return nullptr;
  ++ids_outstanding_;
  scans_[scan->id] = scan;
  ++in_flight_;

  if (scan->mode == DROVIX_COMPLETE_ON_CALLER) {
    if (!scan->result) {
      // Reading the file can be slow, so the lock is dropped to let other calls and the workers go
      // on.
      lock.unlock();
      std::string result = ScanFile(scan->path);
      lock.lock();
      scan->result = std::move(result);
    }
    WaitDelay(lock);
    // The completion runs before the caller has received the id from this call. If the scan was
    // cancelled during the delay, Deliver does nothing.
    Deliver(lock, scan);
    return id;
  }
  if (scan->mode == DROVIX_COMPLETE_START_HELD) {
    // Remembers the release count, so a release frees just the starts already waiting: with the
    // count at 2, ReleaseStarts makes it 3 and this start goes on, while one arriving afterwards
    // records 3 and waits for 4.
    const uint64_t release = start_release_;
    ++starts_held_;
    stop_cv_.wait(lock, [&] { return start_release_ != release || stopping_; });
    --starts_held_;
    if (stopping_ || handle != open_handle_) {
      Finish(*scan);  // the connection closed meanwhile: no completion will come
      return id;
    }
  }
  queue_.push_back(scan);
  work_cv_.notify_all();
  if (scan->mode == DROVIX_COMPLETE_BEFORE_RETURN ||
      scan->mode == DROVIX_COMPLETE_HELD_BEFORE_RETURN) {
    // `finished` is set after the callback has returned, or by a cancel or close. In the held
    // variant this call therefore blocks until ReleaseHeld, Cancel or Close.
    done_cv_.wait(lock, [&] { return scan->finished; });
  }
  return id;
}

void Engine::Cancel(int32_t handle, const std::string& id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (handle <= 0 || handle != open_handle_) return;
  const auto it = scans_.find(id);
  if (it == scans_.end()) return;
  // A copy of the pointer, because Finish erases the map entry that `it` refers to.
  const std::shared_ptr<Scan> scan = it->second;
  // Once the callback has begun there is nothing left to withdraw.
  if (scan->delivering || scan->cancelled) return;
  scan->cancelled = true;
  for (auto held = held_.begin(); held != held_.end(); ++held) {
    if (*held != scan) continue;
    held_.erase(held);
    // The held scan goes back to the workers as released, so its completion arrives despite the
    // cancel.
    if (late_completion_) {
      scan->released = true;
      queue_.push_back(scan);
      work_cv_.notify_all();
    }
    break;
  }
  // With late completions on, a queued or running scan is delivered anyway.
  if (!late_completion_) Finish(*scan);
}

void Engine::FreeId(void* id) {
  std::lock_guard<std::mutex> lock(mu_);
  // The log line is built before the free because it reads the id's text.
  calls_.push_back(std::string("AV_Free ") + static_cast<const char*>(id));
  if (ids_outstanding_ > 0) --ids_outstanding_;
  std::free(id);
}

// A scan may pass through here several times. With a 50 ms delay and a held mode, the first pass
// scans the file and parks it in delayed_, the second moves it to held_, and the third, after
// ReleaseHeld, delivers it.
void Engine::WorkerLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    // The map is ordered by due time, so looking at the front is enough.
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
      queue_.push_back(delayed_.begin()->second);
      delayed_.erase(delayed_.begin());
    }
    if (stopping_) return;  // Close drops what is left
    if (queue_.empty()) {
      if (delayed_.empty()) {
        // No predicate is needed: after any wake-up, spurious ones included, the loop checks
        // everything again.
        work_cv_.wait(lock);
      } else {
        // A copy: another worker may take that scan while this one waits.
        const auto due = delayed_.begin()->first;
        work_cv_.wait_until(lock, due);
      }
      continue;
    }
    const std::shared_ptr<Scan> scan = queue_.front();
    queue_.pop_front();
    if (scan->finished) continue;
    // The result stays with the scan, so later passes, and scripted scans, skip the file.
    if (!scan->result) {
      const std::string path = scan->path;
      lock.unlock();
      std::string result = ScanFile(path);
      lock.lock();
      scan->result = std::move(result);
    }
    // Checked again because Cancel may have finished the scan while the lock was dropped.
    if (scan->finished) continue;
    // The delay comes before the hold. A released scan skips it, and `delayed` keeps it from being
    // applied twice.
    if (!scan->released && !scan->delayed && delay_ms_ > 0) {
      scan->delayed = true;
      delayed_.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms_), scan);
      work_cv_.notify_all();  // a waiting worker may now need an earlier wake-up
      continue;
    }
    const bool held = scan->mode == DROVIX_COMPLETE_HELD ||
                      scan->mode == DROVIX_COMPLETE_HELD_BEFORE_RETURN ||
                      scan->mode == DROVIX_COMPLETE_START_HELD;
    if (held && !scan->released) {
      held_.push_back(scan);
      continue;
    }
    Deliver(lock, scan);
  }
}

void Engine::Deliver(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Scan>& scan) {
  if (scan->finished || scan->delivering || stopping_) return;
  // Set before unlocking: from here on Cancel leaves the scan alone, and the raised callback count
  // makes Close wait.
  scan->delivering = true;
  ++running_callbacks_;
  lock.unlock();
  scan->completion(scan->id.c_str(), scan->result->c_str());
  lock.lock();
  // Lowered before Finish, whose notification wakes Close to test this count.
  --running_callbacks_;
  ++delivered_;
  Finish(*scan);
}

void Engine::Finish(Scan& scan) {
  // Makes repeated calls harmless, so in_flight_ drops once per scan. The caller holds `mu_` and
  // its own pointer to the scan, as the map's may be the last other one.
  if (scan.finished) return;
  scan.finished = true;
  scans_.erase(scan.id);
  --in_flight_;
  done_cv_.notify_all();
}

void Engine::WaitDelay(std::unique_lock<std::mutex>& lock) {
  if (delay_ms_ == 0) return;
  // The wait releases the lock and takes it again before returning, so scan state may have changed
  // by then.
  stop_cv_.wait_for(lock, std::chrono::milliseconds(delay_ms_), [this] { return stopping_; });
}

}  // namespace halvern::drovix
