// A real process for the tests of process image paths: a copy of a small
// system program (sleep) under a chosen path, started with posix_spawn and
// killed and reaped when the object goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

namespace halvern::test {

class SpawnedProgram {
 public:
  // Copies the program to `image` (its folder must exist), starts it there
  // and returns once the child runs that image (its /proc entry names it).
  // Throws std::runtime_error when either fails, or when the child has not
  // shown its image within a minute.
  explicit SpawnedProgram(const boost::filesystem::path& image);
  ~SpawnedProgram();
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  uint32_t pid() const { return static_cast<uint32_t>(pid_); }

 private:
  void WaitForImage(const std::string& expected);

  pid_t pid_ = -1;
};

}  // namespace halvern::test
