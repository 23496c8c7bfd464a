// An export of a library loaded with dlopen, for the programs that load and
// unload libhalvern.so themselves.
#pragma once

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace halvern::test {

// The export `name` of `library` as a function of type Fn; null, with a
// test failure, when it is missing.
template <typename Fn>
Fn Resolve(void* library, const char* name) {
  auto fn = reinterpret_cast<Fn>(dlsym(library, name));
  if (fn == nullptr) ADD_FAILURE() << "missing export " << name;
  return fn;
}

}  // namespace halvern::test
