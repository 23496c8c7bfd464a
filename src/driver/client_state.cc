#include "driver/client_state.h"

namespace halvern {

SharedSlot<DriverEvents>& ClientEvents() {
  static auto* const events = new SharedSlot<DriverEvents>();
  return *events;
}

CallbackCount& CallbackCount::Instance() {
  static auto* const count = new CallbackCount();
  return *count;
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
