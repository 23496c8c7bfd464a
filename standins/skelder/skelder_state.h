// The stand-in engine's state: scripted replies, live replies, the call log,
// the host's callbacks and the thread that emits log lines. All fields are
// guarded by `mu_`; the emitting thread reads only its own copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "skelder_control.h"

namespace skelder {

using LogCallback = void (*)(uint32_t level, const char* message);
using InitLogCallback = void (*)(int32_t code, const char* message);

struct LogLine {
  bool init;      // through the init-log callback
  int64_t value;  // the level or the code
  std::optional<std::string> message;
};

class State {
 public:
  // A new live reply: the scripted text of the entry point or the default.
  const char* Reply(const std::string& entry_point);
  // A new live reply with this text.
  const char* Allocate(const std::string& text);
  void Free(const char* reply);
  void Record(std::string call);

  // LibSkelder_Init: keeps the callbacks and starts the log thread (after
  // waiting for the previous one).
  void StartLogging(LogCallback log, InitLogCallback init_log);
  // LibSkelder_Exit: waits for the log thread and drops the callbacks.
  void StopLogging();

  bool SetReply(const std::string& entry_point, const char* reply);
  void AddLine(LogLine line);
  void SetRepeat(uint32_t times);
  void WaitLogThread();
  std::string CallLog();
  SkelderStats Stats();
  void Reset();

 private:
  // REQUIRES: join_mu_ held.
  void JoinLogThread(bool interrupt);

  std::mutex mu_;
  std::map<std::string, std::string> replies_;
  std::set<const char*> live_;
  SkelderStats stats_{};
  std::vector<std::string> calls_;
  std::vector<LogLine> lines_;
  uint32_t repeat_ = 1;
  LogCallback log_ = nullptr;
  InitLogCallback init_log_ = nullptr;

  // Started and joined only under join_mu_, never under mu_. `stopping_`
  // asks a running thread to emit no further line.
  std::mutex join_mu_;
  std::thread log_thread_;
  std::atomic<bool> stopping_{false};
};

// The engine's state, made on first use and never destroyed.
State& Engine();

// The entry-point names in resolve order.
extern const char* const kEntryPoints[9];

// The entry points looked up so far, bit i for kEntryPoints[i] (recorded
// only by the lookup-recording variant).
void NoteLookup(uint32_t bit);
uint32_t LookedUp();

}  // namespace skelder
