/*
 * Interposes on two client library functions so that a test can tell how far two other logs had
 * grown at each call. A call enters an extern "C" definition here, is recorded by Note under a
 * mutex, and is then forwarded with its arguments and result untouched. ClientCalls returns a copy
 * of the record, and ClearClientCalls empties it between tests.
 */
#include "file_protection/client_call_probe.h"

#include <dlfcn.h>

#include <mutex>

#include "corvane_client.h"
#include "driver/service_manager_state.h"
#include "scanner/scanner_fixture.h"

namespace halvern::test {
namespace {

std::mutex& CallsMutex() {
  // Never deleted, so calls made during static destruction at exit still find a live mutex.
  static auto* const mu = new std::mutex;
  return *mu;
}

std::vector<ClientCall>& Calls() {
  static auto* const calls = new std::vector<ClientCall>;
  return *calls;
}

void Note(const char* name) {
  // Both lengths are taken before the lock, so CallsMutex is not held while the other logs are
  // read.
  ClientCall call{name, ServiceManagerCalls().size(), EngineCalls().size()};
  std::lock_guard<std::mutex> lock(CallsMutex());
  Calls().push_back(std::move(call));
}

// The stand-in's definition, the next one after this executable's.
template <typename Function>
Function Next(const char* name) {
  // RTLD_NEXT skips this executable's own definition; an ordinary lookup could find the wrapper
  // again and recurse forever.
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

std::vector<ClientCall> ClientCalls() {
  std::lock_guard<std::mutex> lock(CallsMutex());
  return Calls();
}

void ClearClientCalls() {
  std::lock_guard<std::mutex> lock(CallsMutex());
  Calls().clear();
}

}  // namespace halvern::test

extern "C" {

int32_t FilterInit(const char16_t* service_name, FilterConfig config,
                   FilterFileEventCallback on_file_event,
                   FilterFileEventDoneCallback on_file_event_done, FilterAnswerCallback on_answer,
                   FilterLogCallback on_log) {
  using Function = decltype(&FilterInit);
  static const Function next = halvern::test::Next<Function>("FilterInit");
  // Noted before forwarding, so lines that the forwarded call itself adds are not counted: with
  // three manager lines at entry, the entry holds 3.
  halvern::test::Note("FilterInit");
  return next(service_name, config, on_file_event, on_file_event_done, on_answer, on_log);
}

int32_t ClientDisconnect(void) {
  using Function = decltype(&ClientDisconnect);
  static const Function next = halvern::test::Next<Function>("ClientDisconnect");
  halvern::test::Note("ClientDisconnect");
  return next();
}

}  // extern "C"
