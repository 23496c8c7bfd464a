// The control interface: thin forwards to the client, the deliveries and the
// driver threads. No exception leaves them.
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "client.h"
#include "corvane_control.h"
#include "delivery.h"
#include "driver_threads.h"
#include "texts.h"

namespace {

using halvern::corvane::Client;
using halvern::corvane::DriverThreads;
using halvern::corvane::Outcome;

// Answers what `body` answers, or `failure` when it throws.
template <typename T, typename Body>
T OrOnThrow(T failure, Body&& body) {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

const std::optional<std::u16string>* Text(const halvern::corvane::Received& received,
                                          int32_t which) {
  switch (which) {
    case CORVANE_TEXT_SERVICE_NAME: return &received.service_name;
    case CORVANE_TEXT_QUARANTINE_DIR: return &received.quarantine_dir;
    case CORVANE_TEXT_EXTRA_TEXT: return &received.extra_text;
    default: return nullptr;
  }
}

}  // namespace

extern "C" {

uint8_t CorvaneStandin_DeliverFileEvent(const char16_t* path, const char16_t* where_from,
                                        uint32_t process_id) {
  const auto result = halvern::corvane::DeliverFileEvent(0, path, where_from, process_id);
  return result.outcome == Outcome::kDelivered ? result.verdict : CORVANE_NO_VERDICT;
}

void CorvaneStandin_DeliverFileEventDone(const char16_t* path, uint8_t flag) {
  halvern::corvane::DeliverFileEventDone(path, flag);
}

int32_t CorvaneStandin_DeliverLog(int32_t level, const char16_t* message) {
  return halvern::corvane::DeliverLog(level, message) == Outcome::kRefused ? -1 : 0;
}

int32_t CorvaneStandin_SetDriverThreads(uint32_t count) {
  return OrOnThrow(-1, [&] { return DriverThreads::Get().SetLimit(count) ? 0 : -1; });
}

uint64_t CorvaneStandin_PostFileEvent(const char16_t* path, const char16_t* where_from,
                                      uint32_t process_id) {
  return OrOnThrow(uint64_t{0}, [&] {
    halvern::corvane::PostedEvent event;
    event.path = halvern::corvane::CopyText(path);
    event.where_from = halvern::corvane::CopyText(where_from);
    event.process_id = process_id;
    return DriverThreads::Get().Post(std::move(event));
  });
}

int32_t CorvaneStandin_WaitTicket(uint64_t ticket, uint32_t timeout_ms, uint8_t* verdict) {
  return DriverThreads::Get().WaitTicket(ticket, timeout_ms, verdict);
}

int32_t CorvaneStandin_WaitDriverThreadsIdle(uint32_t timeout_ms) {
  return DriverThreads::Get().WaitIdle(timeout_ms) ? 0 : -1;
}

uint32_t CorvaneStandin_CallbacksInProgress(void) { return Client::Get().InProgress(); }

int32_t CorvaneStandin_ReceivedConfig(void* bytes) {
  return OrOnThrow(-1, [&] {
    const auto received = Client::Get().LastReceived();
    if (!received) return -1;
    std::memcpy(bytes, received->config.data(), received->config.size());
    return 0;
  });
}

char16_t* CorvaneStandin_ReceivedText(int32_t which) {
  return OrOnThrow(static_cast<char16_t*>(nullptr), [&]() -> char16_t* {
    const auto received = Client::Get().LastReceived();
    const std::optional<std::u16string>* text = received ? Text(*received, which) : nullptr;
    if (text == nullptr || !*text) return nullptr;
    return halvern::corvane::NewText(**text);
  });
}

void CorvaneStandin_SetInitStatus(int32_t status) { Client::Get().SetInitStatus(status); }

void CorvaneStandin_SetDisconnectStatus(int32_t status) {
  Client::Get().SetDisconnectStatus(status);
}

void CorvaneStandin_ClearStatuses(void) { Client::Get().ClearStatuses(); }

char* CorvaneStandin_CallLog(void) {
  return OrOnThrow(static_cast<char*>(nullptr),
                   [] { return halvern::corvane::NewText(Client::Get().CallLog()); });
}

void CorvaneStandin_ClearCallLog(void) { Client::Get().ClearCallLog(); }

void CorvaneStandin_FreeText(void* text) { std::free(text); }

void CorvaneStandin_Reset(void) {
  // The client first: once it is closed no queued event can reach a callback,
  // and once its callbacks have ended every driver thread can be joined.
  Client::Get().Reset();
  OrOnThrow(0, [] {
    DriverThreads::Get().Reset();
    return 0;
  });
}

}  // extern "C"
