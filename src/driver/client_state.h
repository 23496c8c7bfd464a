// What the driver client's callbacks share with Connect and Disconnect. The
// client library hands its callbacks no context pointer, so the events of
// the connection live in one process-wide slot, and the callbacks that run
// are counted so that the stop of file protection can wait for them. Both
// are made on first use and never destroyed: a late callback still finds
// them during process teardown.
#pragma once

#include <cstdint>

#include "common/shared_slot.h"
#include "driver/driver_events.h"
#include "platform/mutex.h"
#include "platform/never_destroyed.h"

namespace halvern {

// The events of the open connection; empty while none is open (Connect fills
// it, Disconnect empties it). Each callback loads it once and holds the copy
// for its whole call.
SharedSlot<DriverEvents>& ClientEvents();

// The number of driver callbacks running now. Safe for concurrent use: the
// callbacks enter and leave on the client library's threads, the waiter is a
// host thread. `mu_` guards the count and is held for nothing else.
class CallbackCount {
 public:
  static CallbackCount& Instance();

  void Enter();
  void Leave();
  // Returns once no callback runs.
  void WaitUntilNone();

 private:
  friend class NeverDestroyed<CallbackCount>;
  CallbackCount() = default;

  Mutex mu_;
  CondVar none_{&mu_};  // signalled when the count drops to 0
  uint64_t running_ GUARDED_BY(mu_) = 0;
};

// Counts the callback it is declared in from here to the end of its scope.
// Declare it before anything loaded from ClientEvents, so that the copy is
// released before the callback stops being counted.
class CountedCallback {
 public:
  CountedCallback() { CallbackCount::Instance().Enter(); }
  ~CountedCallback() { CallbackCount::Instance().Leave(); }
  CountedCallback(const CountedCallback&) = delete;
  CountedCallback& operator=(const CountedCallback&) = delete;
};

}  // namespace halvern
