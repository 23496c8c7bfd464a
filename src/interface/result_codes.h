// The result codes shared by every component: the HV_* constants of the C
// interface, so that the library and its hosts read the same names.
#pragma once

#include "halvern.h"
