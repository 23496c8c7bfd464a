// Load and unload of libhalvern.so. This object is dynamically initialised, so
// it is destroyed before every constant-initialised global of the core: the
// unload steps run while all of them are still intact.
#include "interface/lifecycle.h"

namespace {

struct LibraryLifetime {
  LibraryLifetime() { halvern::OnLibraryLoad(); }
  ~LibraryLifetime() { halvern::OnLibraryUnload(); }
};

const LibraryLifetime library_lifetime;

}  // namespace
