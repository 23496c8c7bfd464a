#include "platform/spawned_program.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include <boost/filesystem/operations.hpp>

extern char** environ;

namespace halvern::test {
namespace {

constexpr char kProgram[] = "/bin/sleep";
// Long enough for any test; the destructor ends it much sooner.
constexpr char kSeconds[] = "600";

}  // namespace

SpawnedProgram::SpawnedProgram(const boost::filesystem::path& image) {
  boost::filesystem::copy_file(kProgram, image);
  boost::filesystem::permissions(image, boost::filesystem::owner_all);
  std::string path = image.string();
  std::string seconds = kSeconds;
  char* argv[] = {path.data(), seconds.data(), nullptr};
  const int error = posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + path + ": " + std::to_string(error));
  }
}

SpawnedProgram::~SpawnedProgram() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace halvern::test
