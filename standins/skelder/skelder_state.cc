#include "skelder_state.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace skelder {

const char* const kEntryPoints[9] = {
    "LibSkelder_Init",     "LibSkelder_Free",          "LibSkelder_SetReporterCallbackLevel",
    "LibSkelder_SetEndpoint", "LibSkelder_SetToken",   "LibSkelder_SetVornetDriver",
    "LibSkelder_Start",    "LibSkelder_Stop",          "LibSkelder_Exit"};

const char* State::Reply(const std::string& entry_point) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = replies_.find(entry_point);
    text = it == replies_.end() ? SKELDER_DEFAULT_REPLY : it->second;
  }
  return Allocate(text);
}

const char* State::Allocate(const std::string& text) {
  auto* reply = static_cast<char*>(std::malloc(text.size() + 1));
  if (reply == nullptr) std::abort();
  std::memcpy(reply, text.data(), text.size());
  reply[text.size()] = '\0';
  std::lock_guard<std::mutex> lock(mu_);
  live_.insert(reply);
  ++stats_.replies_made;
  return reply;
}

void State::Free(const char* reply) {
  std::lock_guard<std::mutex> lock(mu_);
  if (reply == nullptr) {
    ++stats_.null_frees;
    return;
  }
  auto it = live_.find(reply);
  if (it == live_.end()) {
    ++stats_.unknown_frees;
    return;
  }
  live_.erase(it);
  ++stats_.replies_freed;
  std::free(const_cast<char*>(reply));
}

void State::Record(std::string call) {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.push_back(std::move(call));
}

void State::StartLogging(LogCallback log, InitLogCallback init_log) {
  std::lock_guard<std::mutex> join_lock(join_mu_);
  JoinLogThread(false);
  std::vector<LogLine> lines;
  uint32_t repeat;
  {
    std::lock_guard<std::mutex> lock(mu_);
    log_ = log;
    init_log_ = init_log;
    lines = lines_;
    repeat = repeat_;
  }
  if (lines.empty()) return;
  stopping_ = false;
  log_thread_ = std::thread([this, lines = std::move(lines), repeat, log, init_log] {
    for (uint32_t round = 0; round < repeat; ++round) {
      for (const LogLine& line : lines) {
        if (stopping_) return;
        const char* message = line.message ? line.message->c_str() : nullptr;
        if (line.init && init_log != nullptr) init_log(static_cast<int32_t>(line.value), message);
        if (!line.init && log != nullptr) log(static_cast<uint32_t>(line.value), message);
      }
    }
  });
}

void State::StopLogging() {
  {
    std::lock_guard<std::mutex> join_lock(join_mu_);
    JoinLogThread(true);
  }
  std::lock_guard<std::mutex> lock(mu_);
  log_ = nullptr;
  init_log_ = nullptr;
}

void State::JoinLogThread(bool interrupt) {
  if (interrupt) stopping_ = true;
  if (log_thread_.joinable()) log_thread_.join();
}

bool State::SetReply(const std::string& entry_point, const char* reply) {
  bool known = false;
  for (const char* name : kEntryPoints) known = known || entry_point == name;
  if (!known) return false;
  std::lock_guard<std::mutex> lock(mu_);
  if (reply == nullptr) {
    replies_.erase(entry_point);
  } else {
    replies_[entry_point] = reply;
  }
  return true;
}

void State::AddLine(LogLine line) {
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(std::move(line));
}

void State::SetRepeat(uint32_t times) {
  std::lock_guard<std::mutex> lock(mu_);
  repeat_ = times;
}

void State::WaitLogThread() {
  std::lock_guard<std::mutex> join_lock(join_mu_);
  JoinLogThread(false);
}

std::string State::CallLog() {
  std::lock_guard<std::mutex> lock(mu_);
  std::string text;
  for (const std::string& call : calls_) text += call + "\n";
  return text;
}

SkelderStats State::Stats() {
  std::lock_guard<std::mutex> lock(mu_);
  SkelderStats stats = stats_;
  stats.live_replies = static_cast<uint32_t>(live_.size());
  return stats;
}

void State::Reset() {
  StopLogging();
  std::lock_guard<std::mutex> lock(mu_);
  for (const char* reply : live_) std::free(const_cast<char*>(reply));
  live_.clear();
  replies_.clear();
  stats_ = {};
  calls_.clear();
  lines_.clear();
  repeat_ = 1;
}

State& Engine() {
  static State* const state = new State;
  return *state;
}

}  // namespace skelder
