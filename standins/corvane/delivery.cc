#include "delivery.h"

#include <optional>

#include "client.h"

namespace halvern::corvane {
namespace {

// Fills the field that no reader may touch: not null, and an address no
// process can map, so a reader that followed it would fault.
constexpr uint64_t kReserved = 0xBAADF00DBAADF00Dull;

// Runs `call` with the admitted callbacks; answers what became of it.
template <typename Call>
Outcome Run(uint64_t connection, Call&& call) {
  const std::optional<Admission> admission = Client::Get().Admit(connection);
  if (!admission) return Outcome::kRefused;
  call(admission->callbacks);
  return Client::Get().End(admission->connection) ? Outcome::kDelivered : Outcome::kDropped;
}

}  // namespace

FileEventOutcome DeliverFileEvent(uint64_t connection, const char16_t* path,
                                  const char16_t* where_from, uint32_t process_id) {
  const FilterFileEvent event{path, kReserved, where_from};
  FileEventOutcome result;
  result.outcome = Run(connection, [&](const Callbacks& callbacks) {
    result.verdict = callbacks.on_file_event(&event, process_id);
  });
  return result;
}

Outcome DeliverFileEventDone(const char16_t* path, uint8_t flag) {
  return Run(0, [&](const Callbacks& callbacks) { callbacks.on_file_event_done(path, flag); });
}

Outcome DeliverLog(int32_t level, const char16_t* message) {
  return Run(0, [&](const Callbacks& callbacks) { callbacks.on_log(level, message); });
}

}  // namespace halvern::corvane
