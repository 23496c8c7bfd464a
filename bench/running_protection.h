// File protection running as a host would run it, for the benchmarks of its
// road: a file-protection object on a temporary data directory, started
// against the simulated service manager, the stand-in driver client and the
// stand-in engine.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/filesystem/path.hpp>

#include "file_protection/file_protection.h"
#include "support/temp_dir.h"

namespace halvern::bench {

// Construction resets the three stand-ins, lays out the data and library
// directories, installs the driver's service (set running, as the driver
// would be) and starts file protection; the history is kept and no host
// event is set. Destruction stops it, resets the stand-ins again and
// removes every file it made. Host thread only (the benchmark's); the
// stand-ins are process-wide, so one object at a time.
class RunningFileProtection {
 public:
  RunningFileProtection();
  ~RunningFileProtection();
  RunningFileProtection(const RunningFileProtection&) = delete;
  RunningFileProtection& operator=(const RunningFileProtection&) = delete;

  // 0 when file protection started; otherwise the failing step's code
  // (the installation's or Start's), and nothing runs.
  int32_t start_code() const { return start_code_; }
  // The temporary directory that holds everything, downloads included.
  const boost::filesystem::path& root() const { return temp_.path(); }
  // Where the two stores live.
  boost::filesystem::path protected_dir() const;
  // The rows of the open scan history; -1 when it cannot be counted.
  int32_t HistoryRows() const;

 private:
  int32_t InstallAndStart();

  test::TempDir temp_;
  FileProtectionConfig config_;
  std::shared_ptr<FileProtection> protection_;
  int32_t start_code_ = -1;
};

}  // namespace halvern::bench
