// The stand-in's one connection: what FilterInit opened, the admission of
// callbacks while it is open, the injected statuses and the call log.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvane_client.h"
#include "platform/mutex.h"

namespace halvern::corvane {

// The four callbacks of one connection.
struct Callbacks {
  FilterFileEventCallback on_file_event = nullptr;
  FilterFileEventDoneCallback on_file_event_done = nullptr;
  FilterAnswerCallback on_answer = nullptr;
  FilterLogCallback on_log = nullptr;
};

// What a successful FilterInit received, copied during the call.
struct Received {
  std::array<unsigned char, sizeof(FilterConfig)> config{};
  std::optional<std::u16string> service_name, quarantine_dir, extra_text;
};

// A callback that may run now: the connection it belongs to and its callbacks.
struct Admission {
  uint64_t connection = 0;
  Callbacks callbacks;
};

// The process-wide client. Every method is safe for concurrent use and runs
// on its caller's thread; `mu_` guards every field, and no callback runs
// with it held. Connections are numbered from 1, never twice, so a callback
// admitted under one that has closed is told apart from a later one.
class Client {
 public:
  static Client& Get();  // never destroyed: callbacks may outlive static destructors

  // FilterInit and ClientDisconnect, with the statuses of corvane_client.h.
  // Throw std::bad_alloc (the exports answer CORVANE_STATUS_INTERNAL).
  int32_t Init(const char16_t* service_name, const FilterConfig& config, const Callbacks& callbacks);
  int32_t Disconnect();

  // The number of the open connection; 0 when none is open.
  uint64_t OpenConnection();
  // Admits one callback of `connection`, or of whichever is open for 0, and
  // counts it in progress; nullopt (nothing counted) when that one is not
  // open. Every admission is ended by exactly one End.
  std::optional<Admission> Admit(uint64_t connection);
  // Ends an admitted callback that has returned; true when its connection is
  // still open, so its result counts.
  bool End(uint64_t connection);
  uint32_t InProgress();

  // Controls.
  void SetInitStatus(int32_t status);
  void SetDisconnectStatus(int32_t status);
  void ClearStatuses();
  std::optional<Received> LastReceived();  // throws std::bad_alloc
  std::string CallLog();                   // throws std::bad_alloc
  void ClearCallLog();
  // Closes any connection, waits without a time-out until no callback is in
  // progress, then forgets statuses, received data and the call log.
  void Reset();

 private:
  Client() = default;

  Mutex mu_;
  std::condition_variable_any idle_cv_;  // in_progress_ fell to 0
  uint64_t open_connection_ GUARDED_BY(mu_) = 0;
  uint64_t next_connection_ GUARDED_BY(mu_) = 1;  // not reset
  Callbacks callbacks_ GUARDED_BY(mu_);
  uint32_t in_progress_ GUARDED_BY(mu_) = 0;
  int32_t init_status_ GUARDED_BY(mu_) = 0;
  int32_t disconnect_status_ GUARDED_BY(mu_) = 0;
  std::optional<Received> received_ GUARDED_BY(mu_);
  std::vector<std::string> calls_ GUARDED_BY(mu_);
};

}  // namespace halvern::corvane
