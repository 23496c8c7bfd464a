#include "platform/module_pin.h"

#include <dlfcn.h>

namespace halvern::platform {
namespace {

// Loads nothing: the image is found by one of its own addresses and reopened
// without loading, marked never to be unloaded. The handle is dropped on
// purpose: it is the reference that is never closed.
bool Pin() noexcept {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&PinOwnModule), &info) == 0 ||
      info.dli_fname == nullptr) {
    return false;
  }
  void* self = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (self == nullptr) ::dlerror();  // clear the thread's pending text
  return self != nullptr;
}

}  // namespace

bool PinOwnModule() noexcept {
  static const bool pinned = Pin();
  return pinned;
}

}  // namespace halvern::platform
