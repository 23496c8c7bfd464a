/*
 * Spawns the worker with posix_spawn, counts the bytes it writes into a pipe and reaps it with
 * waitpid. A failed pipe or spawn leaves pid_ at -1, so running() has to be checked before the
 * worker is waited for or killed.
 */
#include "crash/worker_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crash/crash_files.h"

extern char** environ;

namespace halvern::test::crash {
namespace {

// How a reaped child ended, for a failure message.
std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(status);
}

}  // namespace

// The worker gets the pipe's write end as kSignalFd and the default action
// of every signal, SIGPIPE included: once the test is gone, its next signal
// ends it.
WorkerProcess::WorkerProcess(const boost::filesystem::path& root, uint32_t seed,
                             const std::vector<std::string>& extra) {
  int ends[2];
  // Neither end outlives the exec; only the copy made by dup2 does. A read end left in the worker
  // would keep SIGPIPE from ever coming.
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kSignalFd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string program = HALVERN_CRASH_WORKER;
  std::string root_text = root.string();
  std::string seed_text = std::to_string(seed);
  // argv points into these strings, so they must neither move nor change before the spawn returns.
  std::vector<std::string> arguments = extra;
  std::vector<char*> argv{program.data(), root_text.data(), seed_text.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0) {
    pid_ = pid;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  // The parent's write end is closed by now, so the worker's end reads as end of file.
  pipe_ = ends[0];
}

WorkerProcess::~WorkerProcess() {
  std::string how;
  if (running()) Kill(how);
  if (pipe_ >= 0) ::close(pipe_);
}

// `count` is a running total: with 3 signals read and a count of 5, at most 2 more bytes are
// taken.
WorkerProcess::Wait WorkerProcess::WaitForSignals(int count) {
  char buffer[64];
  while (signals_ < count) {
    pollfd readable{pipe_, POLLIN, 0};
    // The bound starts anew with each poll; it limits one silence, not the whole wait.
    const int ready = ::poll(&readable, 1, kSilenceBoundMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Wait::kSilent;
    // Never past the count: the bytes after it are the next operations'.
    const ssize_t n =
        ::read(pipe_, buffer, std::min(sizeof buffer, static_cast<std::size_t>(count - signals_)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Wait::kEnded;
    signals_ += static_cast<int>(n);
  }
  return Wait::kSignalled;
}

// Needs running(): kill with a pid of -1 addresses every process the caller may signal.
bool WorkerProcess::Kill(std::string& how) {
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may be given to another process, so the destructor must not see it.
  pid_ = -1;
  how = Describe(status);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace halvern::test::crash
