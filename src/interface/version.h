#pragma once

#include "halvern.h"

namespace halvern {

// Fills the record with the five static version texts; null is ignored.
void FillVersion(HvVersion* version) noexcept;

}  // namespace halvern
