// Load and unload of libhalvern.so. The order in which static destructors of
// different files run is not ours to choose, so every global that the unload
// steps release lives in storage that static destruction never touches; the
// unload steps alone end it, in their fixed order. Once the library has
// pinned itself, the destructor below runs only at process exit.
#include "interface/lifecycle.h"

namespace {

struct LibraryLifetime {
  LibraryLifetime() { halvern::OnLibraryLoad(); }
  ~LibraryLifetime() { halvern::OnLibraryUnload(); }
};

const LibraryLifetime library_lifetime;

}  // namespace
