// A companion library of the stand-in engine: a loadable library with a name
// of its own and nothing else to do.
#include "skelder_control.h"

extern "C" SKELDER_EXPORT const char* SkelderCompanion_Name(void) { return SKELDER_COMPANION; }
