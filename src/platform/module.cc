#include "platform/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace halvern::platform {

ModuleHandle OpenModule(const boost::filesystem::path& full_path, uint32_t& error) noexcept {
  void* module = ::dlopen(full_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module != nullptr) {
    error = 0;
    return module;
  }
  ::dlerror();  // clear the thread's pending text; the number says enough
  struct stat st {};
  error = ::stat(full_path.c_str(), &st) == 0 ? kBadModule : kModuleNotFound;
  return nullptr;
}

void* FindModuleSymbol(ModuleHandle module, const char* name, uint32_t& error) noexcept {
  void* address = module == nullptr ? nullptr : ::dlsym(module, name);
  error = address == nullptr ? kSymbolNotFound : 0;
  return address;
}

}  // namespace halvern::platform
