// Plain callbacks for the stand-in driver client: they record what reaches
// them, and the file-event callback can be held until released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvane_client.h"

namespace halvern::test {

// The bound of every wait in these tests: a fault fails a test, never hangs it.
inline constexpr std::chrono::seconds kWait{10};
inline constexpr uint32_t kWaitMs = 10000;

using Text16 = std::optional<std::u16string>;  // nullopt: the pointer was NULL

struct FileEventCall {
  Text16 path, where_from;
  uint64_t reserved = 0;
  uint32_t process_id = 0;
  std::thread::id thread;
};

struct NoticeCall {
  Text16 path;
  uint8_t flag = 0;
  std::thread::id thread;
};

struct LogCall {
  int32_t level = 0;
  Text16 message;
  std::thread::id thread;
};

// The recording file-event callback's verdict: 0, 1 or 2 by the process id,
// so that a verdict shows which event it answers.
inline uint8_t VerdictFor(uint32_t process_id) { return static_cast<uint8_t>(process_id % 3); }

// What reached the callbacks. One per process, since the callbacks are plain
// functions; safe for concurrent callbacks and readers.
class Recorder {
 public:
  static Recorder& Get();

  // Forgets every record and releases held callbacks.
  void Clear();
  // From now on file-event callbacks wait inside until Release (or, so that
  // a broken test ends, for at most a minute).
  void Hold();
  void Release();
  // Waits until `count` file-event callbacks have entered; false at kWait.
  bool WaitEntered(std::size_t count);
  // File-event callbacks that have returned.
  std::size_t Returned();

  std::vector<FileEventCall> FileEvents();
  std::vector<NoticeCall> Notices();
  std::vector<LogCall> Logs();

  static uint8_t OnFileEvent(const FilterFileEvent* event, uint32_t process_id);
  static void OnFileEventDone(const char16_t* path, uint8_t flag);
  static int32_t OnAnswer(const void* request, uint32_t request_size);
  static void OnLog(int32_t level, const char16_t* message);

 private:
  std::mutex mu_;
  std::condition_variable cv_;  // an entry, a return or a release
  bool held_ = false;
  std::size_t returned_ = 0;
  std::vector<FileEventCall> file_events_;
  std::vector<NoticeCall> notices_;
  std::vector<LogCall> logs_;
};

// A record as the library fills it: header 1, pattern "*", 30000, 60000.
FilterConfig LibraryConfig(const char16_t* quarantine_dir, const char16_t* extra_text);

// FilterInit with the recorder's callbacks; answers its status.
int32_t ConnectRecorder(const char16_t* service_name = u"corvane");

// The texts of the controls, taken over and released.
std::string TakeText(char* text);
Text16 TakeText16(char16_t* text);

}  // namespace halvern::test
