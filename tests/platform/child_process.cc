/*
 * Forks a child, runs a check in it and brings the result back through a pipe. RunChild turns
 * failures, a skip or an exception into one report, whose first byte is the verdict, and
 * RunInChild reads it to the end, reaps the child and combines the report with the exit status. A
 * fork is made only while the process has a single thread.
 */
#include "platform/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <boost/filesystem/operations.hpp>

namespace halvern::test {
namespace {

// The report's first byte says how the child ended; the rest is its text.
constexpr char kPassed = 'P';
constexpr char kFailed = 'F';
constexpr char kSkipped = 'S';

// A write to a pipe may take only part of the text or be interrupted, so it goes on from where it
// stopped. On any other error it gives up, and the parent sees a shortened or empty report.
void WriteAll(int fd, const std::string& text) {
  const char* data = text.data();
  std::size_t size = text.size();
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Reading ends once the last copy of the write end is closed, at the latest when the child exits.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// Nothing may escape from here: an exception would unwind into the child's copy of the caller's
// stack and run the rest of the test program twice.
[[noreturn]] void RunChild(int fd, const std::function<void(ChildChecks&)>& body) {
  ChildChecks checks;
  std::string report;
  try {
    body(checks);
    // Failures outrank a skip, so a check that failed first and then skipped still counts as
    // failed.
    if (!checks.failures().empty()) {
      report = kFailed + checks.failures();
    } else if (!checks.skip().empty()) {
      report = kSkipped + checks.skip();
    } else {
      report = kPassed;
    }
  } catch (const std::exception& e) {
    report = kFailed + checks.failures() + "threw: " + e.what();
  } catch (...) {
    report = kFailed + checks.failures() + "threw";
  }
  WriteAll(fd, report);
  ::_exit(report[0] == kPassed || report[0] == kSkipped ? 0 : 1);
}

// How many threads this process runs.
std::size_t ThreadCount() {
  std::size_t count = 0;
  for (boost::filesystem::directory_iterator it("/proc/self/task"), end; it != end; ++it) ++count;
  return count;
}

}  // namespace

void ChildChecks::Expect(bool ok, const std::string& what) {
  if (!ok) failures_ += what + "\n";
}

void ChildChecks::Skip(const std::string& why) { skip_ += why; }

ChildOutcome RunInChild(const std::function<void(ChildChecks&)>& body) {
  ChildOutcome outcome;
  if (const std::size_t threads = ThreadCount(); threads != 1) {
    outcome.message = "the test process runs " + std::to_string(threads) +
                      " threads: a child could inherit a lock another one holds";
    return outcome;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    outcome.message = std::string("pipe: ") + std::strerror(errno);
    return outcome;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], body);
  }
  ::close(fds[1]);
  // The parent's own write end had to be closed before this, or ReadAll would wait for an end that
  // never comes.
  if (pid < 0) {
    outcome.message = std::string("fork: ") + std::strerror(errno);
    ::close(fds[0]);
    return outcome;
  }
  // Read before waiting: a child whose report is larger than the pipe's buffer blocks in write
  // until someone reads, and waitpid would then never return.
  const std::string report = ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    outcome.message = "the child died by signal " + std::to_string(WTERMSIG(status)) + "\n" + report;
    return outcome;
  }
  if (report.empty()) {
    outcome.message = "the child reported nothing";
    return outcome;
  }
  outcome.message = report.substr(1);
  outcome.skipped = report[0] == kSkipped;
  // The verdict byte alone is not enough; the child must also have left with status 0.
  outcome.passed = report[0] == kPassed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

}  // namespace halvern::test
