#include "interface/instance.h"

#include "platform/never_destroyed.h"

namespace halvern {

namespace {

// The library's own destructors run before its unload step (they are
// registered later), so a plainly destroyed holder would be gone by the time
// that step ends the instance.
constinit NeverDestroyed<std::unique_ptr<Engine>> instance_holder;

}  // namespace

Mutex ApiMutex;
std::unique_ptr<Engine>& EngineInstance = instance_holder.get();

}  // namespace halvern
