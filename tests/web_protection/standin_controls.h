// Test access to the stand-ins: the service manager's call log, and the
// controls of one loaded copy of the web-protection engine, reached with
// dlopen of its path.
#pragma once

#include <dlfcn.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "service_manager_control.h"
#include "skelder_control.h"

namespace halvern::test {

// The lines of a "\n"-terminated log text.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Reads a text through a control that answers its full length.
template <typename Reader>
std::string ReadText(Reader read) {
  std::string text(read(nullptr, 0) + 1, '\0');
  text.resize(read(text.data(), text.size()));
  return text;
}

inline std::vector<std::string> ServiceManagerCalls() {
  return SplitLines(ReadText(SmControlReadCallLog));
}

// The calls logged after the first `from` of them.
inline std::vector<std::string> ServiceManagerCallsSince(std::size_t from) {
  std::vector<std::string> calls = ServiceManagerCalls();
  return std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end());
}

// True when the library at this path is in the process (it is not loaded).
inline bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// The controls of the engine at `engine_path`. With `loaded_only`, the engine
// must already be in the process (it is not loaded by this); otherwise it is
// loaded if needed. Throws when the engine or a control cannot be found.
class SkelderControls {
 public:
  explicit SkelderControls(const std::string& engine_path, bool loaded_only = false)
      // Never unloaded, as the library never unloads it: whether a plain
      // dlclose would unload it depends on which symbols it happens to own.
      : handle_(dlopen(engine_path.c_str(), RTLD_NOW | RTLD_NODELETE | (loaded_only ? RTLD_NOLOAD : 0))) {
    if (handle_ == nullptr) throw std::runtime_error("engine not loaded: " + engine_path);
    Bind(reset_, "SkelderControl_Reset");
    Bind(set_reply_, "SkelderControl_SetReply");
    Bind(add_log_line_, "SkelderControl_AddLogLine");
    Bind(add_init_log_line_, "SkelderControl_AddInitLogLine");
    Bind(set_log_repeat_, "SkelderControl_SetLogRepeat");
    Bind(wait_log_thread_, "SkelderControl_WaitLogThread");
    Bind(read_call_log_, "SkelderControl_ReadCallLog");
    Bind(get_stats_, "SkelderControl_GetStats");
    Bind(looked_up_, "SkelderControl_LookedUp");
  }
  ~SkelderControls() { dlclose(handle_); }
  SkelderControls(const SkelderControls&) = delete;
  SkelderControls& operator=(const SkelderControls&) = delete;

  void Reset() const { reset_(); }
  void SetReply(const char* entry_point, const char* reply) const {
    if (!set_reply_(entry_point, reply)) throw std::invalid_argument(entry_point);
  }
  void AddLogLine(uint32_t level, const char* message) const { add_log_line_(level, message); }
  void AddInitLogLine(int32_t code, const char* message) const { add_init_log_line_(code, message); }
  void SetLogRepeat(uint32_t times) const { set_log_repeat_(times); }
  void WaitLogThread() const { wait_log_thread_(); }
  std::vector<std::string> Calls() const { return SplitLines(ReadText(read_call_log_)); }
  SkelderStats Stats() const {
    SkelderStats stats{};
    get_stats_(&stats);
    return stats;
  }
  uint32_t LookedUp() const { return looked_up_(); }

 private:
  template <typename Fn>
  void Bind(Fn& field, const char* name) {
    field = reinterpret_cast<Fn>(dlsym(handle_, name));
    if (field == nullptr) throw std::runtime_error(std::string("missing control ") + name);
  }

  void* handle_;
  decltype(&SkelderControl_Reset) reset_ = nullptr;
  decltype(&SkelderControl_SetReply) set_reply_ = nullptr;
  decltype(&SkelderControl_AddLogLine) add_log_line_ = nullptr;
  decltype(&SkelderControl_AddInitLogLine) add_init_log_line_ = nullptr;
  decltype(&SkelderControl_SetLogRepeat) set_log_repeat_ = nullptr;
  decltype(&SkelderControl_WaitLogThread) wait_log_thread_ = nullptr;
  decltype(&SkelderControl_ReadCallLog) read_call_log_ = nullptr;
  decltype(&SkelderControl_GetStats) get_stats_ = nullptr;
  decltype(&SkelderControl_LookedUp) looked_up_ = nullptr;
};

}  // namespace halvern::test
