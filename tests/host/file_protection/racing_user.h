// A second user who races the library: a forked child that has become
// another user and, while a round is open, tries one step on a folder it may
// write, again and again, until the step succeeds once or the round closes.
// The step is given a name the parent sets for each round. The child makes
// system calls only (the test process runs other threads) and shares its
// state with the parent through an anonymous shared mapping; the parent's
// methods run on one test thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>

namespace halvern::test {

class RacingUser {
 public:
  // The step: answers whether it succeeded. Runs in the child only, so it
  // must only make system calls.
  using Attempt = bool (*)(int folder, const char* name);

  // Forks the child, which opens nothing itself: `folder` is a descriptor
  // the parent opened. Needs root to become `uid` and `gid`; ready() says
  // whether the child runs as that user.
  RacingUser(uid_t uid, gid_t gid, int folder, Attempt attempt);
  ~RacingUser();
  RacingUser(const RacingUser&) = delete;
  RacingUser& operator=(const RacingUser&) = delete;

  bool ready() const { return ready_; }
  // Opens a round in which the step is tried with `name` (under 256 bytes).
  void Open(const std::string& name);
  // Closes the round and waits until the child has stopped trying; whether
  // the step succeeded in it.
  bool Close();

 private:
  struct Shared {
    std::atomic<int> round{0};   // the open round; its negative once closed
    std::atomic<int> left{0};    // the last round the child left
    std::atomic<int> succeeded{0};  // the last round whose step succeeded
    std::atomic<int> state{0};   // 1 ready, -1 failed to become the user
    std::atomic<bool> quit{false};
    char name[256] = {};
  };

  // The child's loop; never returns.
  [[noreturn]] static void Run(Shared& shared, uid_t uid, gid_t gid, int folder, Attempt attempt);
  // Waits until `done` holds, or the child has gone; whether it held.
  template <typename Done>
  bool WaitFor(const Done& done);

  Shared* shared_ = nullptr;
  pid_t child_ = -1;
  int round_ = 0;
  bool ready_ = false;
};

}  // namespace halvern::test
