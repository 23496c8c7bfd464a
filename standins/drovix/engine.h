// The stand-in engine's state: its one connection, its scans and worker
// threads, the settings of the control interface and the call log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "drovix.h"

namespace halvern::drovix {

// One scan from its start to its completion, cancellation or drop.
struct Scan {
  std::string id;
  AV_ScanCompletion completion = nullptr;
  std::string path;
  int32_t mode = 0;
  std::optional<std::string> result;  // computed once, or scripted at the start
  bool cancelled = false;
  bool released = false;    // a held completion that may now be delivered
  bool delivering = false;  // its callback runs or has run
  bool finished = false;    // no completion will come any more
  bool delayed = false;     // its delay has been waited out (or is being)
};

// The process-wide engine. Every method is safe for concurrent use; `mu_`
// guards every field. No callback ever runs with `mu_` held. Scans run on
// the workers that Open starts and Close joins, or on the calling thread.
class Engine {
 public:
  static Engine& Get();  // never destroyed: threads may outlive static destructors

  void Record(std::string line);
  std::string CallLog();
  void ClearCallLog();

  void SetLogger(AV_LogCallback logger);
  void EmitLog(int32_t level, const char* message);

  int32_t Open();
  int32_t Close(int32_t handle);
  // Runs `change` on the settings of the open connection; -1 for another handle.
  template <typename Change>
  int32_t Configure(int32_t handle, Change&& change) {
    std::lock_guard<std::mutex> lock(mu_);
    if (handle <= 0 || handle != open_handle_) return -1;
    change(connection_);
    return 0;
  }
  bool MlLoaded();

  char* StartScan(int32_t handle, AV_ScanCompletion completion, const char* path);
  void Cancel(int32_t handle, const std::string& id);
  void FreeId(void* id);

  // Controls.
  void Reset();
  void SetInitAnswer(int32_t answer);
  void SetScript(const std::string& path, const char* result_json);
  void SetMode(const char* path, int32_t mode);
  void SetDelayMs(uint32_t delay_ms);
  uint32_t ReleaseHeld();
  uint32_t ReleaseStarts();
  uint32_t StartsHeld();
  void SetLateCompletion(bool on);
  void SetIdFault(int32_t fault);
  uint32_t InFlight();
  uint32_t Delivered();
  uint32_t HeldCount();
  uint32_t IdsOutstanding();

 private:
  struct Connection {
    std::set<std::string> modules;
    std::string token, url, model_dir;
    int32_t upload = 0, trust = 0;
  };

  Engine() = default;
  void WorkerLoop();
  // Delivers the scan's completion on this thread, unless it finished or the
  // connection is closing, then finishes it. Called with `lock` held; drops
  // it around the callback.
  void Deliver(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Scan>& scan);
  // Removes the scan; no completion will come any more.
  void Finish(Scan& scan);
  // The configured delay; ends early when the connection closes.
  void WaitDelay(std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  std::condition_variable work_cv_;  // queue_ grew, or the workers must stop
  std::condition_variable done_cv_;  // a scan finished, or a callback returned
  std::condition_variable stop_cv_;  // the connection is closing, or held starts are released
  std::vector<std::string> calls_;
  AV_LogCallback logger_ = nullptr;

  int32_t open_handle_ = 0;
  int32_t next_handle_ = 1;
  std::optional<int32_t> init_answer_;
  Connection connection_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  std::map<std::string, std::shared_ptr<Scan>> scans_;  // not finished
  std::deque<std::shared_ptr<Scan>> queue_;
  // Scans waiting out their delay, by when it ends. Workers do not sit in a
  // delay, so the delays of many scans overlap as remote look-ups would.
  std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<Scan>> delayed_;
  std::vector<std::shared_ptr<Scan>> held_;
  uint32_t running_callbacks_ = 0;
  uint32_t starts_held_ = 0;
  uint64_t start_release_ = 0;  // counts DrovixStandin_ReleaseStarts calls

  std::map<std::string, std::string> scripts_;
  std::map<std::string, int32_t> modes_;
  int32_t default_mode_ = 0;
  uint32_t delay_ms_ = 0;
  bool late_completion_ = false;
  int32_t id_fault_ = 0;
  uint64_t next_id_ = 1;  // not reset: ids stay unique
  uint32_t in_flight_ = 0, delivered_ = 0, ids_outstanding_ = 0;
};

}  // namespace halvern::drovix
