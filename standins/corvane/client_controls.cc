// The client's control side: injected statuses, what FilterInit received,
// the call log and the reset.
#include "client.h"
#include "wait.h"

namespace halvern::corvane {

void Client::SetInitStatus(int32_t status) {
  MutexLock lock(&mu_);
  init_status_ = status;
}

void Client::SetDisconnectStatus(int32_t status) {
  MutexLock lock(&mu_);
  disconnect_status_ = status;
}

void Client::ClearStatuses() {
  MutexLock lock(&mu_);
  init_status_ = 0;
  disconnect_status_ = 0;
}

std::optional<Received> Client::LastReceived() {
  MutexLock lock(&mu_);
  return received_;
}

std::string Client::CallLog() {
  MutexLock lock(&mu_);
  std::string text;
  for (const std::string& line : calls_) text += line + '\n';
  return text;
}

void Client::ClearCallLog() {
  MutexLock lock(&mu_);
  calls_.clear();
}

void Client::Reset() {
  MutexLock lock(&mu_);
  open_connection_ = 0;
  callbacks_ = Callbacks{};
  Wait(idle_cv_, &mu_, [this] {
    mu_.AssertHeld();
    return in_progress_ == 0;
  });
  init_status_ = 0;
  disconnect_status_ = 0;
  received_.reset();
  calls_.clear();
}

}  // namespace halvern::corvane
