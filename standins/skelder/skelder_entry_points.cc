// The engine's nine entry points. Each records its call with its arguments
// and answers a reply that it allocates. LibSkelder_Init also checks that the
// five companions beside the engine are already in the process, as the real
// engine needs them, and starts the engine's log thread.
//
// Built twice: as the engine, and as a variant for the loader's tests that
// lacks LibSkelder_SetVornetDriver (SKELDER_WITHOUT_VORNET_DRIVER) and notes
// which entry points are looked up (SKELDER_RECORD_LOOKUPS).
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "skelder_state.h"

namespace skelder {
namespace {

std::atomic<uint32_t> looked_up{0};

const char* const kCompanions[] = {"TolmDivert10.dll", "pellix.dll", "sqlite3.dll",
                                   "quendlewebprotectionapp.dll", "adquell.dll"};

std::string Text(const char* text) { return text == nullptr ? "(null)" : text; }
std::string Flag(bool value) { return value ? "true" : "false"; }

// The first companion that is not loaded from the engine's own directory, or
// null when all are.
const char* MissingCompanion() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&MissingCompanion), &info) == 0 || info.dli_fname == nullptr) {
    return kCompanions[0];
  }
  std::string directory = info.dli_fname;
  directory.erase(directory.find_last_of('/') + 1);
  for (const char* name : kCompanions) {
    void* handle = dlopen((directory + name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return name;
    dlclose(handle);
  }
  return nullptr;
}

}  // namespace

void NoteLookup(uint32_t bit) { looked_up |= 1u << bit; }
uint32_t LookedUp() { return looked_up; }

}  // namespace skelder

using skelder::Engine;

extern "C" {

const char* SkelderInit(const char* work_dir, int32_t a, int64_t b, int64_t c, int64_t d, bool e,
                        skelder::LogCallback log, skelder::InitLogCallback init_log) {
  Engine().Record("LibSkelder_Init " + skelder::Text(work_dir) + " " + std::to_string(a) + " " +
                  std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d) + " " +
                  skelder::Flag(e));
  if (const char* missing = skelder::MissingCompanion()) {
    return Engine().Allocate(std::string("{\"data\":null,\"error\":\"companion not loaded: ") +
                             missing + "\"}");
  }
  Engine().StartLogging(log, init_log);
  return Engine().Reply("LibSkelder_Init");
}

void SkelderFree(const char* reply) { Engine().Free(reply); }

const char* SkelderSetReporterCallbackLevel(int32_t level) {
  Engine().Record("LibSkelder_SetReporterCallbackLevel " + std::to_string(level));
  return Engine().Reply("LibSkelder_SetReporterCallbackLevel");
}

const char* SkelderSetEndpoint(const char* url) {
  Engine().Record("LibSkelder_SetEndpoint " + skelder::Text(url));
  return Engine().Reply("LibSkelder_SetEndpoint");
}

const char* SkelderSetToken(const char* token) {
  Engine().Record("LibSkelder_SetToken " + skelder::Text(token));
  return Engine().Reply("LibSkelder_SetToken");
}

const char* SkelderSetVornetDriver(bool enabled) {
  Engine().Record("LibSkelder_SetVornetDriver " + skelder::Flag(enabled));
  return Engine().Reply("LibSkelder_SetVornetDriver");
}

const char* SkelderStart() {
  Engine().Record("LibSkelder_Start");
  return Engine().Reply("LibSkelder_Start");
}

const char* SkelderStop() {
  Engine().Record("LibSkelder_Stop");
  return Engine().Reply("LibSkelder_Stop");
}

const char* SkelderExit() {
  Engine().Record("LibSkelder_Exit");
  Engine().StopLogging();
  return Engine().Reply("LibSkelder_Exit");
}

}  // extern "C"

#if defined(SKELDER_RECORD_LOOKUPS)
// An indirect function: dlsym runs its resolver, which notes the lookup.
#define SKELDER_ENTRY(name, impl, bit)                          \
  extern "C" decltype(&impl) name##Resolver() {                \
    skelder::NoteLookup(bit);                                   \
    return &impl;                                               \
  }                                                             \
  extern "C" SKELDER_EXPORT decltype(impl) name __attribute__((ifunc(#name "Resolver")));
#else
#define SKELDER_ENTRY(name, impl, bit) \
  extern "C" SKELDER_EXPORT decltype(impl) name __attribute__((alias(#impl)));
#endif

SKELDER_ENTRY(LibSkelder_Init, SkelderInit, 0)
SKELDER_ENTRY(LibSkelder_Free, SkelderFree, 1)
SKELDER_ENTRY(LibSkelder_SetReporterCallbackLevel, SkelderSetReporterCallbackLevel, 2)
SKELDER_ENTRY(LibSkelder_SetEndpoint, SkelderSetEndpoint, 3)
SKELDER_ENTRY(LibSkelder_SetToken, SkelderSetToken, 4)
#if !defined(SKELDER_WITHOUT_VORNET_DRIVER)
SKELDER_ENTRY(LibSkelder_SetVornetDriver, SkelderSetVornetDriver, 5)
#endif
SKELDER_ENTRY(LibSkelder_Start, SkelderStart, 6)
SKELDER_ENTRY(LibSkelder_Stop, SkelderStop, 7)
SKELDER_ENTRY(LibSkelder_Exit, SkelderExit, 8)
