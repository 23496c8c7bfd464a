// The engine's exported functions: each records its call, then forwards to
// the engine. No exception leaves them.
#include <initializer_list>
#include <string>

#include "drovix.h"
#include "engine.h"

namespace {

using halvern::drovix::Engine;

std::string Text(const char* text) { return text != nullptr ? text : "(null)"; }

// Joins the parts with single spaces: "AV_Close" and "1" become "AV_Close 1". The first part has
// to be non-empty, because an empty line is what suppresses the space; an empty argument after it
// still adds its space.
void Record(std::initializer_list<std::string> parts) {
  std::string line;
  for (const std::string& part : parts) line += (line.empty() ? "" : " ") + part;
  Engine::Get().Record(std::move(line));
}

// Records the call and applies `change` to the open connection's settings.
template <typename Change>
int32_t Configure(const char* name, int32_t handle, const std::string& argument, Change&& change) {
  // The call is recorded before the engine sees the handle, so a call that the engine turns down
  // is in the log as well. An exception from either step becomes -1.
  try {
    Record({name, std::to_string(handle), argument});
    return Engine::Get().Configure(handle, change);
  } catch (...) {
    return -1;
  }
}

}  // namespace

extern "C" {

void AV_SetLogger(AV_LogCallback callback) {
  try {
    // Logs only whether a callback was given, not its address, so the line is the same from run to
    // run. If recording throws, the logger installed before stays in place.
    Record({"AV_SetLogger", callback != nullptr ? "set" : "null"});
    Engine::Get().SetLogger(callback);
  } catch (...) {
  }
}

int32_t AV_Init(void) {
  try {
    Record({"AV_Init"});
    return Engine::Get().Open();
  } catch (...) {
    return -1;
  }
}

int32_t AV_Close(int32_t handle) {
  try {
    Record({"AV_Close", std::to_string(handle)});
    return Engine::Get().Close(handle);
  } catch (...) {
    return -1;
  }
}

int32_t AV_EnableScanner(int32_t handle, const char* module) {
  return Configure("AV_EnableScanner", handle, Text(module),
                   [&](auto& c) { c.modules.insert(Text(module)); });
}

int32_t AV_DisableScanner(int32_t handle, const char* module) {
  return Configure("AV_DisableScanner", handle, Text(module),
                   [&](auto& c) { c.modules.erase(Text(module)); });
}

int32_t AV_SetToken(int32_t handle, const char* token) {
  return Configure("AV_SetToken", handle, Text(token), [&](auto& c) { c.token = Text(token); });
}

int32_t AV_SetAPIBaseURL(int32_t handle, const char* url) {
  return Configure("AV_SetAPIBaseURL", handle, Text(url), [&](auto& c) { c.url = Text(url); });
}

int32_t AV_EnableScannerUpload(int32_t handle, int32_t allow) {
  return Configure("AV_EnableScannerUpload", handle, std::to_string(allow),
                   [&](auto& c) { c.upload = allow; });
}

int32_t AV_SetMlConfiguration(int32_t handle, const char* model_dir) {
  // NULL reads "(null)" in the call log but is stored as an empty directory.
  return Configure("AV_SetMlConfiguration", handle, Text(model_dir),
                   [&](auto& c) { c.model_dir = model_dir != nullptr ? model_dir : ""; });
}

int32_t AV_TrustMlPrediction(int32_t handle, int32_t level) {
  return Configure("AV_TrustMlPrediction", handle, std::to_string(level),
                   [&](auto& c) { c.trust = level; });
}

int32_t AV_IsMLLoaded(void) {
  try {
    Record({"AV_IsMLLoaded"});
    return Engine::Get().MlLoaded() ? 1 : 0;
  } catch (...) {
    // Any non-zero answer means loaded, so an exception has to answer 0 here and not the -1 used
    // by the other functions.
    return 0;
  }
}

char* AV_Scan_Async(int32_t handle, AV_ScanCompletion completion, const char* path,
                    const char* where_from, uint64_t reserved1, uint64_t reserved2) {
  try {
    // where_from and the two reserved values go into the call log only; the engine receives the
    // handle, the completion and the path. The path is passed on as the raw pointer, so StartScan
    // can be given NULL.
    Record({"AV_Scan_Async", std::to_string(handle), Text(path), Text(where_from),
            std::to_string(reserved1), std::to_string(reserved2)});
    return Engine::Get().StartScan(handle, completion, path);
  } catch (...) {
    return nullptr;
  }
}

int32_t AV_Cancel_ScanEx(int32_t handle, const char* scan_id) {
  try {
    Record({"AV_Cancel_ScanEx", std::to_string(handle), Text(scan_id)});
    // A NULL id is logged but not forwarded, and the call still answers 0. Cancel's outcome is not
    // reported either, so -1 means only that an exception was caught.
    if (scan_id != nullptr) Engine::Get().Cancel(handle, scan_id);
    return 0;
  } catch (...) {
    return -1;
  }
}

void AV_Free(void* pointer) {
  try {
    // NULL stops here, so FreeId sees only real pointers. Releasing an id adds no line to the call
    // log.
    if (pointer != nullptr) Engine::Get().FreeId(pointer);
  } catch (...) {
  }
}

const char* AV_Version(void) {
  try {
    Record({"AV_Version"});
  } catch (...) {
  }
  // Outside the try block, so the version is answered even when recording failed. It is a string
  // literal, which the caller must not release.
  return "0.15.0";
}

}  // extern "C"
