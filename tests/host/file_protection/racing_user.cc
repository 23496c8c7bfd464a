/*
 * Parent and child hand each round over through atomics in one shared mapping. The constructor
 * waits for the child's verdict on its change of user. Open then publishes a positive round
 * number, Close publishes its negative and waits for the child to acknowledge it, and the
 * destructor raises the quit flag and reaps the child.
 */
#include "file_protection/racing_user.h"

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace halvern::test {

RacingUser::RacingUser(uid_t uid, gid_t gid, int folder, Attempt attempt) {
  void* const memory =
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  shared_ = new (memory) Shared;
  child_ = ::fork();
  if (child_ == 0) Run(*shared_, uid, gid, folder, attempt);
  ready_ = child_ > 0 && WaitFor([&] { return shared_->state.load() != 0; }) &&
           shared_->state.load() == 1;
}

RacingUser::~RacingUser() {
  if (child_ > 0) {
    shared_->quit.store(true);
    int status = 0;
    if (::waitpid(child_, &status, 0) != child_) ::kill(child_, SIGKILL);
  }
  if (shared_ != nullptr) {
    shared_->~Shared();
    ::munmap(shared_, sizeof(Shared));
  }
}

void RacingUser::Open(const std::string& name) {
  // The name goes in before the round number, so a child that sees the new round reads the
  // complete name.
  std::strncpy(shared_->name, name.c_str(), sizeof shared_->name - 1);
  shared_->round.store(++round_);
}

bool RacingUser::Close() {
  shared_->round.store(-round_);
  const bool left = WaitFor([&] { return shared_->left.load() == round_; });
  return left && shared_->succeeded.load() == round_;
}

template <typename Done>
bool RacingUser::WaitFor(const Done& done) {
  while (!done()) {
    int status = 0;
    if (::waitpid(child_, &status, WNOHANG) == child_) {
      // The child is reaped here, so the destructor must not wait for it again.
      child_ = -1;
      return false;
    }
    ::sched_yield();
  }
  return true;
}

void RacingUser::Run(Shared& shared, uid_t uid, gid_t gid, int folder, Attempt attempt) {
  // Groups go first: once the uid is given up, the process may no longer change them.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    shared.state.store(-1);
    ::_exit(1);
  }
  shared.state.store(1);
  int done = 0;  // the round in which the step last succeeded
  while (!shared.quit.load()) {
    const int round = shared.round.load();
    if (round > 0 && done != round) {
      if (attempt(folder, shared.name)) {
        shared.succeeded.store(round);
        done = round;
      }
      continue;
    }
    // Reached only between attempts, so after round 3 closes as -3, left becomes 3 with any
    // success already stored.
    if (round < 0 && shared.left.load() != -round) shared.left.store(-round);
    ::sched_yield();
  }
  ::_exit(0);
}

}  // namespace halvern::test
