// The web-protection engine's libraries and entry points: loaded once per
// process from a library directory and kept until the library is unloaded.
// The engine's six libraries themselves are never unloaded.
//
// Thread safety: external synchronisation. Ensure, the calls through the
// record and the release run under ApiMutex or at unload, one at a time. The
// engine's callbacks never touch the record.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include <boost/filesystem/path.hpp>
#include <fmt/format.h>

#include "platform/module.h"

namespace halvern {

// The engine's callbacks, as it calls them on its own threads.
using SkelderLogCallback = void (*)(uint32_t level, const char* message);
using SkelderInitLogCallback = void (*)(int32_t code, const char* message);

// The entry points. A reply is a NUL-terminated JSON text that the engine
// allocated and that is handed back to LibSkelder_Free exactly once.
using SkelderInitFn = const char* (*)(const char* work_dir, int32_t, int64_t, int64_t, int64_t,
                                      bool, SkelderLogCallback, SkelderInitLogCallback);
using SkelderFreeFn = void (*)(const char* reply);
using SkelderLevelFn = const char* (*)(int32_t level);
using SkelderTextFn = const char* (*)(const char* text);
using SkelderFlagFn = const char* (*)(bool flag);
using SkelderActionFn = const char* (*)();

// The module handles in load order and the nine entry points in resolve
// order. A stored record is complete: no field is null.
struct SkelderLibrary {
  // Loads the six files from `library_dir` and resolves the entry points in
  // the engine, stopping at the first failure with a std::runtime_error
  // naming the file or entry point and the Windows error number. Libraries
  // loaded before a failure stay loaded.
  explicit SkelderLibrary(const boost::filesystem::path& library_dir);

  // Builds the record and stores it in LoadedSkelderLibrary unless one is
  // stored already (the directory is then not looked at). Throws the
  // constructor's exception and stores nothing on failure.
  static void Ensure(const boost::filesystem::path& library_dir);

  std::array<platform::ModuleHandle, 6> modules{};
  SkelderInitFn init = nullptr;
  SkelderFreeFn free = nullptr;
  SkelderLevelFn set_reporter_callback_level = nullptr;
  SkelderTextFn set_endpoint = nullptr;
  SkelderTextFn set_token = nullptr;
  SkelderFlagFn set_vornet_driver = nullptr;
  SkelderActionFn start = nullptr;
  SkelderActionFn stop = nullptr;
  SkelderActionFn exit = nullptr;
};

// The files in load order: five companions, then the engine.
extern const std::array<const char*, 6> kSkelderFiles;

// Loads one file of `library_dir` into `handle` (emptied first). Throws
// std::runtime_error("Failed to load library <file> error: <number>").
void LoadModule(platform::ModuleHandle& handle, const boost::filesystem::path& library_dir,
                const char* file_name);

// Looks one entry point up in the engine and stores it in `field`. Throws
// std::runtime_error("Failed to get symbol <name> error: <number>").
template <typename Fn>
void ResolveSymbol(platform::ModuleHandle module, Fn& field, const char* name) {
  uint32_t error = 0;
  field = reinterpret_cast<Fn>(platform::FindModuleSymbol(module, name, error));
  if (field == nullptr) {
    throw std::runtime_error(fmt::format("Failed to get symbol {} error: {}", name, error));
  }
}

// The stored record, or null before the first successful Ensure and after
// the release.
const SkelderLibrary* LoadedSkelderLibrary() noexcept;

// Releases the stored record (unload step 2, after the instance has gone);
// no entry point is called afterwards. The libraries stay loaded.
void ReleaseSkelderLibrary() noexcept;

}  // namespace halvern
