// A check run in a forked child, for what a test cannot undo in its own
// process: a resource limit, a system call filter, a dropped privilege. The
// child runs no GoogleTest code; it gathers what failed and reports it
// through a pipe, then leaves with _exit. Fork only where the test process
// runs no other thread, so that no lock is held in the child's copy.
#pragma once

#include <functional>
#include <string>

namespace halvern::test {

// What a child found. Used in the child only.
class ChildChecks {
 public:
  // Notes `what` as a failure unless `ok`.
  void Expect(bool ok, const std::string& what);
  // The check cannot run here (a facility is missing); it counts as skipped.
  void Skip(const std::string& why);

  const std::string& failures() const { return failures_; }
  const std::string& skip() const { return skip_; }

 private:
  std::string failures_;
  std::string skip_;
};

// How a child ended, as the parent saw it.
struct ChildOutcome {
  bool passed = false;   // it reported no failure and no skip, and exited
  bool skipped = false;  // it reported a skip (message: why)
  std::string message;   // the failures, the skip's reason, or how it died
};

// Forks, runs `body` in the child, and answers what it reported. A child
// that dies by a signal or reports nothing has failed.
ChildOutcome RunInChild(const std::function<void(ChildChecks&)>& body);

}  // namespace halvern::test
