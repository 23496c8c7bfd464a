// DisarmCopy of a 256 MiB and a 1 GiB file against the system's plain copy
// of it (cp without reflinks, so that both write every byte), from a warm
// page cache, side by side in each iteration, in turns of who goes first.
// DisarmCopy makes its copy durable (an fsync of the copy) before it
// answers, so its yardstick is cp followed by an fsync of the copy; cp alone
// is shown too, so that the cost of the transform and the blocks is told
// from that of the flush.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/filesystem/operations.hpp>

#include "file_protection/disarm_copy.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

extern char** environ;

namespace halvern::bench {
namespace {

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uintmax_t kMiB = 1024 * 1024;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Incompressible content, so that no layer below can shortcut it.
void WriteSource(const fs::path& path, std::uintmax_t mebibytes) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(20240229);
  std::vector<uint64_t> chunk(kMiB / sizeof(uint64_t));
  for (std::uintmax_t i = 0; i < mebibytes; ++i) {
    for (uint64_t& word : chunk) word = random();
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(kMiB));
  }
}

// `cp --reflink=never source destination`; true when it exited 0.
bool SystemCopy(const fs::path& source, const fs::path& destination) {
  const std::string from = source.string();
  const std::string to = destination.string();
  char cp[] = "cp";
  char reflink[] = "--reflink=never";
  char* argv[] = {cp, reflink, const_cast<char*>(from.c_str()), const_cast<char*>(to.c_str()),
                  nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// DisarmCopy from one name to another in the same directory, each file
// opened through the seam as quarantine opens them.
bool DisarmCopy(const fs::path& source, const fs::path& destination) {
  std::unique_ptr<platform::Directory> directory;
  std::unique_ptr<platform::ReadableFile> in;
  std::unique_ptr<platform::WritableFile> out;
  platform::FileSystem& files = platform::ActiveFileSystem();
  return !files.OpenDirectory(source.parent_path(), directory) &&
         !directory->OpenForReading(source.filename(), in) &&
         !directory->OpenForWriting(destination.filename(), out) &&
         halvern::DisarmCopy(*in, *out);
}

bool SyncFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

bool IsWholeCopy(const fs::path& path, std::uintmax_t mebibytes) {
  boost::system::error_code error;
  return fs::file_size(path, error) == mebibytes * kMiB && !error;
}

// Each copy starts from no destination.
void RemoveCopies(const std::vector<fs::path>& paths) {
  boost::system::error_code ignored;
  for (const fs::path& path : paths) fs::remove(path, ignored);
}

// The time of each side, summed over the iterations.
struct Times {
  Clock::duration disarm{};
  Clock::duration cp{};
  Clock::duration cp_flush{};  // cp, then an fsync of the copy
};

struct Files {
  fs::path source;
  fs::path disarmed;
  fs::path copied;
  std::uintmax_t mebibytes = 0;
};

// One iteration: DisarmCopy, and cp followed by an fsync of the copy, each
// from no destination, in the order given; adds their times to `times`.
// False when a copy failed or is not whole.
bool TimeBoth(const Files& files, bool disarm_first, Times& times) {
  RemoveCopies({files.disarmed, files.copied});
  Times these;
  bool disarmed = false;
  bool copied = false;
  const auto disarm = [&] {
    const Clock::time_point start = Clock::now();
    disarmed = DisarmCopy(files.source, files.disarmed);
    these.disarm = Clock::now() - start;
  };
  const auto copy = [&] {
    const Clock::time_point start = Clock::now();
    copied = SystemCopy(files.source, files.copied);
    these.cp = Clock::now() - start;
    copied = SyncFile(files.copied) && copied;
    these.cp_flush = Clock::now() - start;
  };
  if (disarm_first) {
    disarm();
    copy();
  } else {
    copy();
    disarm();
  }
  if (!disarmed || !copied || !IsWholeCopy(files.disarmed, files.mebibytes) ||
      !IsWholeCopy(files.copied, files.mebibytes)) {
    return false;
  }
  times.disarm += these.disarm;
  times.cp += these.cp;
  times.cp_flush += these.cp_flush;
  return true;
}

// Argument: the file's size in MiB.
void BM_DisarmCopyAgainstCp(benchmark::State& state) {
  test::TempDir temp;
  const Files files{temp / "source.bin", temp / "disarmed.bin", temp / "copied.bin",
                    static_cast<std::uintmax_t>(state.range(0))};
  WriteSource(files.source, files.mebibytes);
  // Warm: the source is on disk, so that no write-back of it is timed, and
  // read once by each copy before any timing.
  if (!SyncFile(files.source) || !DisarmCopy(files.source, files.disarmed) ||
      !SystemCopy(files.source, files.copied)) {
    return state.SkipWithError("the warm-up copies failed");
  }

  Times times;
  bool disarm_first = true;
  for (auto _ : state) {
    const Clock::duration disarm_before = times.disarm;
    if (!TimeBoth(files, disarm_first, times)) return state.SkipWithError("a copy failed");
    state.SetIterationTime(Seconds(times.disarm - disarm_before));
    disarm_first = !disarm_first;
  }
  RemoveCopies({files.disarmed, files.copied});
  const double copied_mib =
      static_cast<double>(files.mebibytes) * static_cast<double>(state.iterations());
  state.counters["disarm_MiBps"] = copied_mib / Seconds(times.disarm);
  state.counters["cp_MiBps"] = copied_mib / Seconds(times.cp);
  state.counters["cp_flush_MiBps"] = copied_mib / Seconds(times.cp_flush);
  // DisarmCopy's throughput as a share of its yardstick's: 1 is as fast.
  state.counters["disarm_vs_cp_flush"] = Seconds(times.cp_flush) / Seconds(times.disarm);
}

BENCHMARK(BM_DisarmCopyAgainstCp)
    ->ArgName("MiB")
    ->Arg(256)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace
}  // namespace halvern::bench
