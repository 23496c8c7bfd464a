#include "interface/preconditions.h"

namespace halvern {

int32_t CheckPreconditions(Needs needs, FileProtection*& object) {
  if (!EngineInstance) return kNoInstance;
  FileProtection* found = EngineInstance->GetFileProtection();
  if (found == nullptr) return kNoFileProtection;
  if (needs != Needs::kObject && !found->IsScannerInitialized()) return kScannerNotOpen;
  if (needs == Needs::kHistory && !found->HasDatabase()) return kNoHistory;
  object = found;
  return kOk;
}

}  // namespace halvern
