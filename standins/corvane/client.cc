// Opening and closing the connection, and admitting callbacks to it.
#include "client.h"

#include <cstring>

#include "texts.h"

namespace halvern::corvane {
namespace {

bool Complete(const Callbacks& callbacks) {
  return callbacks.on_file_event != nullptr && callbacks.on_file_event_done != nullptr &&
         callbacks.on_answer != nullptr && callbacks.on_log != nullptr;
}

Received Copy(const char16_t* service_name, const FilterConfig& config) {
  Received received;
  std::memcpy(received.config.data(), &config, sizeof config);
  received.service_name = CopyText(service_name);
  received.quarantine_dir = CopyText(config.quarantine_dir);
  received.extra_text = CopyText(config.extra_text);
  return received;
}

}  // namespace

Client& Client::Get() {
  static Client* const client = new Client;
  return *client;
}

int32_t Client::Init(const char16_t* service_name, const FilterConfig& config,
                     const Callbacks& callbacks) {
  MutexLock lock(&mu_);
  calls_.push_back("FilterInit " + ForLog(service_name));
  if (open_connection_ != 0) return CORVANE_STATUS_ALREADY_CONNECTED;
  if (service_name == nullptr || !Complete(callbacks)) return CORVANE_STATUS_INVALID_ARGUMENT;
  if (init_status_ < 0) return init_status_;
  received_ = Copy(service_name, config);
  callbacks_ = callbacks;
  open_connection_ = next_connection_++;
  return init_status_;
}

int32_t Client::Disconnect() {
  MutexLock lock(&mu_);
  calls_.push_back("ClientDisconnect");
  if (open_connection_ == 0) return CORVANE_STATUS_NOT_CONNECTED;
  if (disconnect_status_ < 0) return disconnect_status_;
  // Refuses every later admission; callbacks in progress are not waited for.
  open_connection_ = 0;
  callbacks_ = Callbacks{};
  return disconnect_status_;
}

uint64_t Client::OpenConnection() {
  MutexLock lock(&mu_);
  return open_connection_;
}

std::optional<Admission> Client::Admit(uint64_t connection) {
  MutexLock lock(&mu_);
  if (open_connection_ == 0 || (connection != 0 && connection != open_connection_)) {
    return std::nullopt;
  }
  ++in_progress_;
  return Admission{open_connection_, callbacks_};
}

bool Client::End(uint64_t connection) {
  MutexLock lock(&mu_);
  if (--in_progress_ == 0) idle_cv_.notify_all();
  return connection == open_connection_;
}

uint32_t Client::InProgress() {
  MutexLock lock(&mu_);
  return in_progress_;
}

}  // namespace halvern::corvane
