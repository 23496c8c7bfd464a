#include "driver/recorder.h"

#include <cstring>

#include "corvane_control.h"

namespace halvern::test {
namespace {

Text16 Copy(const char16_t* text) { return text ? Text16(text) : std::nullopt; }

}  // namespace

Recorder& Recorder::Get() {
  static Recorder recorder;
  return recorder;
}

void Recorder::Clear() {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = false;
  returned_ = 0;
  file_events_.clear();
  notices_.clear();
  logs_.clear();
  cv_.notify_all();
}

void Recorder::Hold() {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = true;
}

void Recorder::Release() {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = false;
  cv_.notify_all();
}

bool Recorder::WaitEntered(std::size_t count) {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, kWait, [&] { return file_events_.size() >= count; });
}

std::size_t Recorder::Returned() {
  std::lock_guard<std::mutex> lock(mu_);
  return returned_;
}

std::vector<FileEventCall> Recorder::FileEvents() {
  std::lock_guard<std::mutex> lock(mu_);
  return file_events_;
}

std::vector<NoticeCall> Recorder::Notices() {
  std::lock_guard<std::mutex> lock(mu_);
  return notices_;
}

std::vector<LogCall> Recorder::Logs() {
  std::lock_guard<std::mutex> lock(mu_);
  return logs_;
}

uint8_t Recorder::OnFileEvent(const FilterFileEvent* event, uint32_t process_id) {
  Recorder& self = Get();
  std::unique_lock<std::mutex> lock(self.mu_);
  self.file_events_.push_back({Copy(event->path), Copy(event->where_from), event->reserved,
                               process_id, std::this_thread::get_id()});
  self.cv_.notify_all();
  self.cv_.wait_for(lock, std::chrono::minutes(1), [&] { return !self.held_; });
  ++self.returned_;
  self.cv_.notify_all();
  return VerdictFor(process_id);
}

void Recorder::OnFileEventDone(const char16_t* path, uint8_t flag) {
  Recorder& self = Get();
  std::lock_guard<std::mutex> lock(self.mu_);
  self.notices_.push_back({Copy(path), flag, std::this_thread::get_id()});
}

int32_t Recorder::OnAnswer(const void*, uint32_t) { return 0; }

void Recorder::OnLog(int32_t level, const char16_t* message) {
  Recorder& self = Get();
  std::lock_guard<std::mutex> lock(self.mu_);
  self.logs_.push_back({level, Copy(message), std::this_thread::get_id()});
}

FilterConfig LibraryConfig(const char16_t* quarantine_dir, const char16_t* extra_text) {
  FilterConfig config;
  std::memset(&config, 0, sizeof config);
  config.header = 1;
  config.pattern[0] = u'*';
  config.value_a = 30000;
  config.value_b = 60000;
  config.quarantine_dir = quarantine_dir;
  config.extra_text = extra_text;
  return config;
}

int32_t ConnectRecorder(const char16_t* service_name) {
  return FilterInit(service_name, LibraryConfig(u"/quarantine", u""), &Recorder::OnFileEvent,
                    &Recorder::OnFileEventDone, &Recorder::OnAnswer, &Recorder::OnLog);
}

std::string TakeText(char* text) {
  std::string copy = text ? text : "";
  CorvaneStandin_FreeText(text);
  return copy;
}

Text16 TakeText16(char16_t* text) {
  Text16 copy = Copy(text);
  CorvaneStandin_FreeText(text);
  return copy;
}

}  // namespace halvern::test
