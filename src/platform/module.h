// Loading libraries and resolving their entry points at run time. Error
// numbers are those a Windows host knows, so that failure texts read the same
// on every platform. Modules are never closed: a loaded library stays in the
// process until it ends.
//
// Thread safety: safe for concurrent use.
#pragma once

#include <cstdint>

#include <boost/filesystem/path.hpp>

namespace halvern::platform {

using ModuleHandle = void*;

inline constexpr uint32_t kModuleNotFound = 126;  // the file is missing
inline constexpr uint32_t kSymbolNotFound = 127;  // the entry point is missing
inline constexpr uint32_t kBadModule = 193;       // the file is not a loadable library

// Loads the library at this full path (taken from there and nowhere else),
// resolving all its symbols now and keeping them local to it. Null on
// failure, with `error` set to kModuleNotFound or kBadModule; `error` is 0 on
// success. Never throws.
ModuleHandle OpenModule(const boost::filesystem::path& full_path, uint32_t& error) noexcept;

// The address of a symbol of a loaded module. Null when it is missing, with
// `error` set to kSymbolNotFound; `error` is 0 on success. Never throws.
void* FindModuleSymbol(ModuleHandle module, const char* name, uint32_t& error) noexcept;

}  // namespace halvern::platform
