// DisarmCopy of a 256 MiB file against the system's plain copy of it (cp
// without reflinks, so that both write every byte), from a warm page cache,
// side by side in each iteration. DisarmCopy also makes its copy durable
// before it answers; the copy followed by an fsync of its own is shown too,
// so that the cost of the transform and the blocks is told from that of the
// flush.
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
constexpr std::uintmax_t kFileMiB = 256;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Incompressible content, so that no layer below can shortcut it.
void WriteSource(const fs::path& path) {
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  std::mt19937_64 random(20240229);
  std::vector<uint64_t> chunk(kMiB / sizeof(uint64_t));
  for (std::uintmax_t i = 0; i < kFileMiB; ++i) {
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

bool IsWholeCopy(const fs::path& path) {
  boost::system::error_code error;
  return fs::file_size(path, error) == kFileMiB * kMiB && !error;
}

// Each copy starts from no destination.
void RemoveCopies(const std::vector<fs::path>& paths) {
  boost::system::error_code ignored;
  for (const fs::path& path : paths) fs::remove(path, ignored);
}

void BM_DisarmCopyAgainstCp(benchmark::State& state) {
  test::TempDir temp;
  const fs::path source = temp / "source.bin";
  const fs::path disarmed = temp / "disarmed.bin";
  const fs::path copied = temp / "copied.bin";
  WriteSource(source);
  // Warm: the source is on disk, so that no write-back of it is timed, and
  // read once by each copy before any timing.
  if (!SyncFile(source) || !DisarmCopy(source, disarmed) || !SystemCopy(source, copied)) {
    return state.SkipWithError("the warm-up copies failed");
  }

  Clock::duration disarm{};
  Clock::duration plain{};
  Clock::duration plain_synced{};
  for (auto _ : state) {
    RemoveCopies({disarmed, copied});
    const Clock::time_point start = Clock::now();
    const bool disarm_ok = DisarmCopy(source, disarmed);
    const Clock::time_point disarmed_at = Clock::now();
    const bool copy_ok = SystemCopy(source, copied);
    const Clock::time_point copied_at = Clock::now();
    const bool synced = SyncFile(copied);
    const Clock::time_point synced_at = Clock::now();
    if (!disarm_ok || !copy_ok || !synced || !IsWholeCopy(disarmed) || !IsWholeCopy(copied)) {
      return state.SkipWithError("a copy failed");
    }
    state.SetIterationTime(Seconds(disarmed_at - start));
    disarm += disarmed_at - start;
    plain += copied_at - disarmed_at;
    plain_synced += synced_at - disarmed_at;
  }
  RemoveCopies({disarmed, copied});
  const double mebibytes = static_cast<double>(kFileMiB) * static_cast<double>(state.iterations());
  state.counters["disarm_MiBps"] = mebibytes / Seconds(disarm);
  state.counters["cp_MiBps"] = mebibytes / Seconds(plain);
  state.counters["cp_fsync_MiBps"] = mebibytes / Seconds(plain_synced);
  state.counters["disarm_per_cp"] = Seconds(disarm) / Seconds(plain);
  state.counters["disarm_per_cp_fsync"] = Seconds(disarm) / Seconds(plain_synced);
}

BENCHMARK(BM_DisarmCopyAgainstCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace halvern::bench
