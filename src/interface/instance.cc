#include "interface/instance.h"

namespace halvern {

Mutex ApiMutex;
// The library's own destructors run before its unload step (they are
// registered later), so a plainly destroyed instance would be gone, and freed
// twice, by the time that step ends it.
std::unique_ptr<Engine>& EngineInstance = *new std::unique_ptr<Engine>;

}  // namespace halvern
