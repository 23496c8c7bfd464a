/*
 * Hangs one action on every filesystem step and raises SIGKILL when the main thread's count,
 * started by OperationBegins, reaches the target.
 */
#include "crash/step_kill.h"

#include <signal.h>

namespace halvern::test::crash {

// Every kind of step counts.
StepKill::StepKill(int operation, int step) : operation_(operation), step_(step) {
  for (const platform::FileStep kind : AllFileSteps()) {
    seam_.RunBefore(kind, FaultFileSystem::kEveryCall,
                    [this](const boost::filesystem::path&) { BeforeStep(); });
  }
}

void StepKill::OperationBegins(int operations) {
  if (operations == operation_) counting_ = true;
}

void StepKill::BeforeStep() {
  if (std::this_thread::get_id() != main_ || !counting_) return;
  // The count rises first, so 1 kills before the first counted step.
  if (++steps_ == step_) ::raise(SIGKILL);
}

}  // namespace halvern::test::crash
