// The interface's globals and the shape of a serialised export.
#pragma once

#include <cstdint>
#include <memory>

#include "common/no_throw.h"
#include "common/result_codes.h"
#include "interface/engine.h"
#include "platform/mutex.h"

namespace halvern {

// Serialises the host's calls. Taken first wherever locks nest; no code takes
// it while holding another mutex of the library.
extern Mutex ApiMutex;

// The one instance, or null. Set only by HvCreate, cleared only by HvDestroy
// and the unload. Static destruction never touches it, so that only the
// unload step ends an instance, in its fixed order.
extern std::unique_ptr<Engine>& EngineInstance GUARDED_BY(ApiMutex);

namespace detail {
inline thread_local uint64_t serialised_bodies = 0;
}  // namespace detail

// Runs an export's body under ApiMutex and lets no exception out: the body
// checks its preconditions, then its arguments, then does the work. A lock
// that cannot be taken, exhausted memory or any other exception answers
// `on_exception`. Every serialised export goes through here.
template <typename Result, typename Body>
Result Serialised(Result on_exception, Body&& body) noexcept {
  return NoThrow<Result>(on_exception, [&]() -> Result {
    MutexLock lock(&ApiMutex);
    ++detail::serialised_bodies;
    return body();
  });
}

// How many serialised bodies have begun on the calling thread: what tells
// which exports are serialised, for the test that holds the header to it.
inline uint64_t SerialisedBodiesOnThisThread() noexcept { return detail::serialised_bodies; }

template <typename Body>
int32_t Serialised(Body&& body) noexcept {
  return Serialised<int32_t>(kFailed, static_cast<Body&&>(body));
}

}  // namespace halvern
