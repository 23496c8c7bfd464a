#include "driver/client_state.h"

namespace halvern {

// Both in static storage rather than on the heap: they hold no block of
// their own (the slot is empty once disconnected), so nothing of them stays
// in the process when the library's image goes.

SharedSlot<DriverEvents>& ClientEvents() {
  static NeverDestroyed<SharedSlot<DriverEvents>> events;
  return events.get();
}

CallbackCount& CallbackCount::Instance() {
  static NeverDestroyed<CallbackCount> count;
  return count.get();
}

void CallbackCount::Enter() {
  MutexLock lock(&mu_);
  ++running_;
}

void CallbackCount::Leave() {
  MutexLock lock(&mu_);
  if (--running_ == 0) none_.SignalAll();
}

void CallbackCount::WaitUntilNone() {
  MutexLock lock(&mu_);
  while (running_ != 0) none_.Wait();
}

}  // namespace halvern
