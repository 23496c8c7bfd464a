// The control interface: thin forwards to the engine. No exception leaves them.
#include <string>

#include "drovix_control.h"
#include "engine.h"

namespace {

using halvern::drovix::Engine;

// T is deduced from the fallback alone, and the body's result is converted to it. Callers
// therefore pass 0u for a count and a typed null for a text, as a bare nullptr would make T
// std::nullptr_t.
template <typename T, typename Body>
T Guarded(T on_exception, Body&& body) {
  try {
    return body();
  } catch (...) {
    return on_exception;
  }
}

// Chosen when only a body is passed. The exception is dropped, so the caller of a void control
// gets no sign that the setting was not applied.
template <typename Body>
void Guarded(Body&& body) {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

extern "C" {

void DrovixStandin_Reset(void) {
  Guarded([] { Engine::Get().Reset(); });
}

void DrovixStandin_SetInitAnswer(int32_t answer) {
  Guarded([&] { Engine::Get().SetInitAnswer(answer); });
}

void DrovixStandin_SetScriptedResult(const char* path, const char* result_json) {
  // A NULL path names no script and is ignored, whereas SetCompletionMode below forwards NULL
  // because it selects the default mode there.
  if (path == nullptr) return;
  Guarded([&] { Engine::Get().SetScript(path, result_json); });
}

void DrovixStandin_SetCompletionMode(const char* path, int32_t mode) {
  Guarded([&] { Engine::Get().SetMode(path, mode); });
}

void DrovixStandin_SetDelayMs(uint32_t delay_ms) {
  Guarded([&] { Engine::Get().SetDelayMs(delay_ms); });
}

uint32_t DrovixStandin_ReleaseHeld(void) {
  return Guarded(0u, [] { return Engine::Get().ReleaseHeld(); });
}

uint32_t DrovixStandin_ReleaseStarts(void) { return Engine::Get().ReleaseStarts(); }

uint32_t DrovixStandin_StartsHeld(void) { return Engine::Get().StartsHeld(); }

void DrovixStandin_SetLateCompletion(int32_t on) {
  Guarded([&] { Engine::Get().SetLateCompletion(on != 0); });
}

void DrovixStandin_SetIdFault(int32_t fault) {
  Guarded([&] { Engine::Get().SetIdFault(fault); });
}

void DrovixStandin_EmitLog(int32_t level, const char* message) {
  Guarded([&] { Engine::Get().EmitLog(level, message); });
}

char* DrovixStandin_CallLog(void) {
  return Guarded(static_cast<char*>(nullptr), [] {
    const std::string log = Engine::Get().CallLog();
    // std::string::copy writes no terminator, so it is added by hand: the log "AV_Init\n" has 8
    // characters, takes 9 bytes and gets its '\0' at index 8. If the allocation throws, Guarded
    // answers NULL.
    char* text = new char[log.size() + 1];
    log.copy(text, log.size());
    text[log.size()] = '\0';
    return text;
  });
}

void DrovixStandin_ClearCallLog(void) {
  Guarded([] { Engine::Get().ClearCallLog(); });
}

// Matches the new[] in DrovixStandin_CallLog, so such a text must come back here and not go to
// free(). delete[] ignores NULL.
void DrovixStandin_FreeText(char* text) { delete[] text; }

uint32_t DrovixStandin_InFlight(void) {
  // The fallback 0 looks the same as a true count of 0, here and in the three counters below.
  return Guarded(0u, [] { return Engine::Get().InFlight(); });
}

uint32_t DrovixStandin_CompletionsDelivered(void) {
  return Guarded(0u, [] { return Engine::Get().Delivered(); });
}

uint32_t DrovixStandin_HeldCount(void) {
  return Guarded(0u, [] { return Engine::Get().HeldCount(); });
}

uint32_t DrovixStandin_IdsOutstanding(void) {
  return Guarded(0u, [] { return Engine::Get().IdsOutstanding(); });
}

}  // extern "C"
