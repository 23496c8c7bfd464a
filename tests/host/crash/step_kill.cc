#include "crash/step_kill.h"

#include <signal.h>

namespace halvern::test::crash {

// Every kind of step, kIdentify the first and kClose the last.
StepKill::StepKill(int operation, int step) : operation_(operation), step_(step) {
  for (int kind = static_cast<int>(platform::FileStep::kIdentify);
       kind <= static_cast<int>(platform::FileStep::kClose); ++kind) {
    seam_.RunBefore(static_cast<platform::FileStep>(kind), FaultFileSystem::kEveryCall,
                    [this](const boost::filesystem::path&) { BeforeStep(); });
  }
}

void StepKill::OperationBegins(int operations) {
  if (operations == operation_) counting_ = true;
}

void StepKill::BeforeStep() {
  if (std::this_thread::get_id() != main_ || !counting_) return;
  if (++steps_ == step_) ::raise(SIGKILL);
}

}  // namespace halvern::test::crash
