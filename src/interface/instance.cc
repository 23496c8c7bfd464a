#include "interface/instance.h"

namespace halvern {

namespace {

// The library's own destructors run before its unload step (they are
// registered later), so a plainly destroyed holder would be gone by the time
// that step ends the instance. Never destroyed and never on the heap, as
// every global the unload step ends (lifecycle.h).
union InstanceStorage {
  constexpr InstanceStorage() : engine() {}
  ~InstanceStorage() {}
  std::unique_ptr<Engine> engine;
};
constinit InstanceStorage instance_storage;

}  // namespace

Mutex ApiMutex;
std::unique_ptr<Engine>& EngineInstance = instance_storage.engine;

}  // namespace halvern
