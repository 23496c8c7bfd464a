/*
 * Delivers posted file events on a pool of threads. Post ties an event to the open connection,
 * queues it and answers a ticket; a pool thread then loops through Take, the delivery and Finish,
 * which stores the outcome under the ticket and wakes the waiters. Take adds to busy_ and Finish
 * subtracts from it, and Take holds events back while busy_ has reached limit_. Reset stops and
 * joins the threads, then restores the defaults.
 */
#include "driver_threads.h"

#include <algorithm>
#include <utility>

#include "client.h"
#include "corvane_control.h"
#include "delivery.h"
#include "texts.h"
#include "wait.h"

namespace halvern::corvane {
namespace {

constexpr int32_t kWaiting = CORVANE_TICKET_WAITING;
constexpr int32_t kUnknown = CORVANE_TICKET_UNKNOWN;

int32_t TicketStatus(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDelivered: return CORVANE_TICKET_DELIVERED;
    case Outcome::kDropped: return CORVANE_TICKET_DROPPED;
    case Outcome::kRefused: break;
  }
  return CORVANE_TICKET_REFUSED;
}

}  // namespace

DriverThreads& DriverThreads::Get() {
  static DriverThreads* const threads = new DriverThreads;
  return *threads;
}

uint64_t DriverThreads::Post(PostedEvent event) {
  event.connection = Client::Get().OpenConnection();
  MutexLock lock(&mu_);
  const uint64_t ticket = next_ticket_;
  // Connection 0 must not be queued: DeliverFileEvent reads 0 as whichever connection is open,
  // which could be one opened after the post.
  if (event.connection == 0 || stopping_) {
    tickets_[ticket] = Ticket{CORVANE_TICKET_REFUSED, 0};
  } else {
    // The + 1 counts the event pushed below. Starting threads first means that a failed start
    // throws before the ticket or the queue has changed.
    StartThreadsLocked(queue_.size() + 1);
    tickets_[ticket] = Ticket{};
    event.ticket = ticket;
    queue_.push_back(std::move(event));
    work_cv_.notify_all();
  }
  ++next_ticket_;
  return ticket;
}

bool DriverThreads::SetLimit(uint32_t limit) {
  if (limit == 0 || limit > CORVANE_MAX_DRIVER_THREADS) return false;
  MutexLock lock(&mu_);
  limit_ = limit;
  // While Reset runs, threads_ is already empty but busy_ may still count callbacks, so the
  // subtraction in StartThreadsLocked would wrap around.
  if (!stopping_) StartThreadsLocked(queue_.size());
  work_cv_.notify_all();
  return true;
}

void DriverThreads::StartThreadsLocked(std::size_t queued) {
  // With limit_ 4, busy_ 3, three threads and two events queued, one slot is free and no thread is
  // idle, so one thread starts. A limit lowered below busy_ gives 0 slots.
  const std::size_t free_slots = limit_ > busy_ ? limit_ - busy_ : 0;
  const std::size_t wanted = std::min(queued, free_slots);
  while (threads_.size() - busy_ < wanted) threads_.emplace_back([this] { Loop(); });
}

void DriverThreads::Loop() {
  while (std::optional<PostedEvent> event = Take()) {
    const FileEventOutcome result = DeliverFileEvent(event->connection, Units(event->path),
                                                     Units(event->where_from), event->process_id);
    Finish(event->ticket, TicketStatus(result.outcome), result.verdict);
  }
}

std::optional<PostedEvent> DriverThreads::Take() {
  MutexLock lock(&mu_);
  Wait(work_cv_, &mu_, [this] {
    mu_.AssertHeld();
    return stopping_ || (!queue_.empty() && busy_ < limit_);
  });
  if (stopping_) return std::nullopt;
  PostedEvent event = std::move(queue_.front());
  queue_.pop_front();
  ++busy_;
  return event;
}

void DriverThreads::Finish(uint64_t ticket, int32_t status, uint8_t verdict) {
  MutexLock lock(&mu_);
  --busy_;
  tickets_[ticket] = Ticket{status, verdict};
  done_cv_.notify_all();
  work_cv_.notify_all();  // a slot is free again
}

int32_t DriverThreads::WaitTicket(uint64_t ticket, uint32_t timeout_ms, uint8_t* verdict) {
  MutexLock lock(&mu_);
  const auto status = [&] {
    mu_.AssertHeld();
    const auto found = tickets_.find(ticket);
    return found == tickets_.end() ? kUnknown : found->second.status;
  };
  // An unknown ticket ends the wait at once, and so does a Reset that forgets the ticket
  // meanwhile, since kUnknown differs from kWaiting.
  WaitUntil(done_cv_, &mu_, DeadlineAfter(timeout_ms), [&] { return status() != kWaiting; });
  const int32_t result = status();
  if (result == CORVANE_TICKET_DELIVERED && verdict != nullptr) *verdict = tickets_[ticket].verdict;
  return result;
}

bool DriverThreads::WaitIdle(uint32_t timeout_ms) {
  MutexLock lock(&mu_);
  return WaitUntil(done_cv_, &mu_, DeadlineAfter(timeout_ms), [this] {
    mu_.AssertHeld();
    return queue_.empty() && busy_ == 0;
  });
}

void DriverThreads::Reset() {
  std::vector<std::thread> threads;
  {
    MutexLock lock(&mu_);
    stopping_ = true;
    for (const PostedEvent& event : queue_) tickets_[event.ticket].status = CORVANE_TICKET_REFUSED;
    queue_.clear();
    threads.swap(threads_);
    work_cv_.notify_all();
    done_cv_.notify_all();
  }
  // The joins run without mu_ because the ending threads need it in Finish and Take. Clearing
  // stopping_ before them would send a thread back to waiting, and its join would not return.
  for (std::thread& thread : threads) thread.join();
  MutexLock lock(&mu_);
  stopping_ = false;
  limit_ = kDefaultLimit;
  tickets_.clear();
  done_cv_.notify_all();
}

}  // namespace halvern::corvane
