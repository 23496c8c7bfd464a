// FilterInit and ClientDisconnect: thin forwards to the client. No exception
// leaves them.
#include "client.h"
#include "corvane_client.h"

using halvern::corvane::Client;

extern "C" {

int32_t FilterInit(const char16_t* service_name, FilterConfig config,
                   FilterFileEventCallback on_file_event,
                   FilterFileEventDoneCallback on_file_event_done, FilterAnswerCallback on_answer,
                   FilterLogCallback on_log) {
  try {
    return Client::Get().Init(service_name, config,
                              {on_file_event, on_file_event_done, on_answer, on_log});
  } catch (...) {
    return CORVANE_STATUS_INTERNAL;
  }
}

int32_t ClientDisconnect(void) {
  try {
    return Client::Get().Disconnect();
  } catch (...) {
    return CORVANE_STATUS_INTERNAL;
  }
}

}  // extern "C"
