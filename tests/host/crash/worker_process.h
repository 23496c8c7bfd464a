// The crash worker as a child process of the test: spawned on a root with a
// seed (and, for a kill at a step, the step's two numbers), its signal bytes
// read as they come, killed with SIGKILL. Used on one thread; the destructor
// kills and reaps a worker still running.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace halvern::test::crash {

class WorkerProcess {
 public:
  // Spawns the worker with `extra` after its root and seed; running() tells
  // whether that succeeded.
  WorkerProcess(const boost::filesystem::path& root, uint32_t seed,
                const std::vector<std::string>& extra = {});
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  bool running() const { return pid_ > 0; }

  enum class Wait {
    kSignalled,  // `count` signals have come
    kEnded,      // the worker closed the pipe first: it ended by itself
    kSilent,     // no signal came for kSilenceBoundMs: a hang fails the test instead
  };
  static constexpr int kSilenceBoundMs = 60000;
  // Reads signal bytes until `count` have come in all.
  Wait WaitForSignals(int count);
  int signals() const { return signals_; }
  // Kills the worker with SIGKILL (if it has not ended yet) and reaps it.
  // True when SIGKILL ended it, also its own; otherwise `how` says how it
  // ended.
  bool Kill(std::string& how);

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;  // the read end
  int signals_ = 0;
};

}  // namespace halvern::test::crash
