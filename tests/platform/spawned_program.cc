#include "platform/spawned_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/filesystem/operations.hpp>

extern char** environ;

namespace halvern::test {
namespace {

constexpr char kProgram[] = "/bin/sleep";
// Long enough for any test; the destructor ends it much sooner.
constexpr char kSeconds[] = "600";
// Only a guard against a hang: the image is the copy within milliseconds.
constexpr auto kImageWaitLimit = std::chrono::seconds(60);

}  // namespace

SpawnedProgram::SpawnedProgram(const boost::filesystem::path& image) {
  boost::filesystem::copy_file(kProgram, image);
  boost::filesystem::permissions(image, boost::filesystem::owner_all);
  const std::string expected = boost::filesystem::canonical(image).string();
  std::string path = image.string();
  std::string seconds = kSeconds;
  char* argv[] = {path.data(), seconds.data(), nullptr};
  const int error = posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + path + ": " + std::to_string(error));
  }
  // posix_spawn may return while the child still runs this program's image.
  WaitForImage(expected);
}

void SpawnedProgram::WaitForImage(const std::string& expected) {
  const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
  const auto deadline = std::chrono::steady_clock::now() + kImageWaitLimit;
  for (;;) {
    boost::system::error_code ec;
    if (boost::filesystem::read_symlink(link, ec).string() == expected) return;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      throw std::runtime_error("the child never showed the image " + expected);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

SpawnedProgram::~SpawnedProgram() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace halvern::test
