// Delivering the driver's callbacks on the calling thread: admitted while
// their connection is open, counted in progress until they return.
#pragma once

#include <cstdint>

namespace halvern::corvane {

enum class Outcome {
  kDelivered,  // the callback ran and its connection is still open
  kRefused,    // no callback ran: the connection is not open
  kDropped,    // the callback ran, but its connection closed meanwhile
};

struct FileEventOutcome {
  Outcome outcome = Outcome::kRefused;
  uint8_t verdict = 0;  // the callback's answer when kDelivered
};

// Each delivers to `connection`, or to whichever is open for 0, and returns
// once the callback has returned. The texts reach the callback as they are.
FileEventOutcome DeliverFileEvent(uint64_t connection, const char16_t* path,
                                  const char16_t* where_from, uint32_t process_id);
Outcome DeliverFileEventDone(const char16_t* path, uint8_t flag);
Outcome DeliverLog(int32_t level, const char16_t* message);

}  // namespace halvern::corvane
