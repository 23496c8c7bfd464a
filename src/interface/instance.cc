#include "interface/instance.h"

namespace halvern {

Mutex ApiMutex;
std::unique_ptr<Engine> EngineInstance;

}  // namespace halvern
