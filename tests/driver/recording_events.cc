#include "driver/recording_events.h"

#include <chrono>
#include <stdexcept>

#include "driver/recorder.h"

namespace halvern::test {

FileVerdict RecordingEvents::OnFileEvent(const File& file, const std::string& application) {
  std::unique_lock<std::mutex> lock(mu_);
  if (throws_) throw std::runtime_error("file event");
  file_events_.push_back({file, application});
  changed_.notify_all();
  changed_.wait_for(lock, std::chrono::minutes(1), [&] { return !held_; });
  return verdict_;
}

void RecordingEvents::OnFileEventDone(const std::string& path, uint8_t flag) {
  std::lock_guard<std::mutex> lock(mu_);
  if (throws_) throw std::runtime_error("notice");
  notices_.emplace_back(path, flag);
}

void RecordingEvents::AnswerWith(FileVerdict verdict) {
  std::lock_guard<std::mutex> lock(mu_);
  verdict_ = verdict;
}

void RecordingEvents::ThrowFromNowOn() {
  std::lock_guard<std::mutex> lock(mu_);
  throws_ = true;
}

void RecordingEvents::Hold() {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = true;
}

void RecordingEvents::Release() {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = false;
  changed_.notify_all();
}

bool RecordingEvents::WaitEntered(std::size_t count) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, kWait, [&] { return file_events_.size() >= count; });
}

std::vector<SeenFileEvent> RecordingEvents::FileEvents() {
  std::lock_guard<std::mutex> lock(mu_);
  return file_events_;
}

std::vector<SeenNotice> RecordingEvents::Notices() {
  std::lock_guard<std::mutex> lock(mu_);
  return notices_;
}

}  // namespace halvern::test
