// The crash worker's kill at a step of its own work: the counting layer over
// the filesystem seam that raises SIGKILL on the worker just before the
// `step`-th step its main thread takes once operation `operation` has
// begun. The main thread's steps follow from the files, the worker's seed
// and what the runs before left, never from timing; the steps of other
// threads are not counted, so a run killed so is replayed by the same
// numbers. Used on the main thread, which alone touches the counts; the
// seam's actions run on every thread and return at once on the others.
#pragma once

#include <thread>

#include "support/fault_file_system.h"

namespace halvern::test::crash {

class StepKill {
 public:
  // Installs the counting seam: construct before file protection starts.
  StepKill(int operation, int step);
  StepKill(const StepKill&) = delete;
  StepKill& operator=(const StepKill&) = delete;

  // The worker's main thread begins its `operations`-th operation.
  void OperationBegins(int operations);

 private:
  void BeforeStep();

  const std::thread::id main_ = std::this_thread::get_id();
  const int operation_;
  const int step_;
  bool counting_ = false;
  int steps_ = 0;
  FaultFileSystem seam_;
};

}  // namespace halvern::test::crash
