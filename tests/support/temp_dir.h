// A fresh temporary directory per test, removed with everything in it.
#pragma once

#include <cstddef>
#include <string>

#include <boost/filesystem/path.hpp>

namespace halvern::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const boost::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  boost::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  boost::filesystem::path path_;
};

// Makes a chain of directories below `base` (which exists) whose path has
// exactly `length` bytes, and answers it. Levels are made one at a time relative to their
// parent, so `length` may exceed the platform's path limit; tests then reach
// what is inside through descriptors. Throws std::runtime_error.
boost::filesystem::path MakeLongPath(const boost::filesystem::path& base, std::size_t length);

// Writes `content` to `path`, creating or truncating it.
void WriteFile(const boost::filesystem::path& path, const std::string& content);
// Rewrites the existing file at `path` in place (the same inode, truncated)
// once the coarse clock, which stamps changes on kernels without finer
// timestamps, has moved past the file's last status change: the rewrite
// then moves its change stamp wherever the test runs. Throws
// std::runtime_error.
void RewriteInPlace(const boost::filesystem::path& path, const std::string& content);
std::string ReadFile(const boost::filesystem::path& path);

}  // namespace halvern::test
