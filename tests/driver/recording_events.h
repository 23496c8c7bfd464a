// A recording DriverEvents for the driver client's tests: it keeps every
// file event and notice that reaches it, answers a chosen verdict, and can
// hold file events inside until released.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/file.h"
#include "driver/driver_events.h"

namespace halvern::test {

struct SeenFileEvent {
  File file;
  std::string application;
  bool operator==(const SeenFileEvent&) const = default;
};

using SeenNotice = std::pair<std::string, uint8_t>;

// Safe for concurrent use; `mu_` guards every field below it.
class RecordingEvents : public DriverEvents {
 public:
  FileVerdict OnFileEvent(const File& file, const std::string& application) override;
  void OnFileEventDone(const std::string& path, uint8_t flag) override;

  // What file events answer; Block unless set.
  void AnswerWith(FileVerdict verdict);
  // From now on file events and notices throw instead of answering.
  void ThrowFromNowOn();
  // From now on file events wait inside until Release (or, so that a broken
  // test ends, for at most a minute).
  void Hold();
  void Release();
  // Waits until `count` file events have entered; false at the tests' bound.
  bool WaitEntered(std::size_t count);

  std::vector<SeenFileEvent> FileEvents();
  std::vector<SeenNotice> Notices();

 private:
  // Standard types: the waits here are bounded.
  std::mutex mu_;
  std::condition_variable changed_;  // an entry or a release
  FileVerdict verdict_ = FileVerdict::Block;
  bool throws_ = false;
  bool held_ = false;
  std::vector<SeenFileEvent> file_events_;
  std::vector<SeenNotice> notices_;
};

}  // namespace halvern::test
