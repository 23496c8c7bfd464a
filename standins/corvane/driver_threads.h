// The stand-in's own driver threads: they deliver posted file events, each
// to the connection that was open when it was posted, and keep each event's
// outcome under its ticket.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"

namespace halvern::corvane {

// One posted file event, with copies of its texts.
struct PostedEvent {
  uint64_t ticket = 0;
  uint64_t connection = 0;
  std::optional<std::u16string> path, where_from;
  uint32_t process_id = 0;
};

// The process-wide pool. Every method is safe for concurrent use; `mu_`
// guards every field and is never held while a callback runs, nor taken
// together with the client's mutex. Threads start when events need them, up
// to the limit, and stay until Reset.
class DriverThreads {
 public:
  static constexpr uint32_t kDefaultLimit = 4;

  static DriverThreads& Get();  // never destroyed, like the client

  // Answers the event's ticket. Throws (std::bad_alloc, std::system_error
  // when no thread could start) with nothing posted.
  uint64_t Post(PostedEvent event);
  // At most `limit` events are delivered at a time; false when out of range.
  bool SetLimit(uint32_t limit);
  // A CORVANE_TICKET_* status, waiting at most `timeout_ms` for the event.
  int32_t WaitTicket(uint64_t ticket, uint32_t timeout_ms, uint8_t* verdict);
  // True once nothing is queued or being delivered; false at the time-out.
  bool WaitIdle(uint32_t timeout_ms);
  // Refuses what is queued, joins every thread (waiting for callbacks in
  // progress without a time-out) and forgets the tickets and the limit.
  void Reset();

 private:
  struct Ticket {
    int32_t status = 0;  // CORVANE_TICKET_*
    uint8_t verdict = 0;
  };

  DriverThreads() = default;
  void Loop();
  // The next event to deliver, waiting for one; nullopt once stopping.
  std::optional<PostedEvent> Take();
  void Finish(uint64_t ticket, int32_t status, uint8_t verdict);
  // Starts threads until every event that may be delivered now has one.
  void StartThreadsLocked(std::size_t events) EXCLUSIVE_LOCKS_REQUIRED(mu_);

  Mutex mu_;
  std::condition_variable_any work_cv_;  // queued, a slot freed, or stopping
  std::condition_variable_any done_cv_;  // a ticket finished
  std::deque<PostedEvent> queue_ GUARDED_BY(mu_);
  std::vector<std::thread> threads_ GUARDED_BY(mu_);
  uint32_t busy_ GUARDED_BY(mu_) = 0;  // threads between Take and Finish
  uint32_t limit_ GUARDED_BY(mu_) = kDefaultLimit;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::map<uint64_t, Ticket> tickets_ GUARDED_BY(mu_);
  uint64_t next_ticket_ GUARDED_BY(mu_) = 1;  // not reset: tickets stay unique
};

}  // namespace halvern::corvane
