// DisarmCopy step by step, through the fault-injecting seam.
#include <errno.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "file_protection/disarm_copy.h"
#include "file_protection/file_protection_fixture.h"
#include "support/fault_file_system.h"
#include "support/temp_dir.h"

namespace halvern {
namespace {

namespace fs = boost::filesystem;
using platform::FileStep;
using test::FaultFileSystem;
using test::FileStepRecord;
using test::ModeOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Gives each test a fresh directory with a source that takes two blocks, so that a second read and
// a second write exist to be observed or made to fail. The destination does not exist until a test
// or a copy creates it.
class DisarmCopySteps : public ::testing::Test {
 protected:
  // Mode 0640 differs from the 0600 used during writing in the group's read bit alone, which lets
  // the tests tell a copy that received the source's mode from one that stayed private.
  void SetUp() override {
    WriteFile(source_, std::string(4097, 's'));  // a full block and one byte
    ::chmod(source_.c_str(), 0640);
  }

  // Must stay declared before the two paths: members are initialised in declaration order, and
  // both paths are built from it.
  TempDir tmp_;
  const fs::path source_ = tmp_ / "source";
  const fs::path destination_ = tmp_ / "copy";
};

TEST_F(DisarmCopySteps, WritesOwnerAndModeThenFlushesBeforeClosing) {
  FaultFileSystem faults;
  test::CopyFiles copy = test::OpenCopyFiles(source_, destination_);
  ASSERT_TRUE(copy.source && copy.destination);
  // The seam is already recording when the files are opened, so the steps up to here belong to the
  // opening and are cut off before the comparison below.
  const std::size_t opened = faults.Steps().size();
  ASSERT_TRUE(DisarmCopy(*copy.source, *copy.destination));
  const std::vector<FileStepRecord> steps = faults.Steps();
  const std::vector<FileStepRecord> expected = {
      {FileStep::kRead, source_, {}},           {FileStep::kWrite, destination_, {}},
      {FileStep::kRead, source_, {}},           {FileStep::kWrite, destination_, {}},
      {FileStep::kGetStatus, source_, {}},      {FileStep::kSetOwner, destination_, {}},
      {FileStep::kSetMode, destination_, {}},   {FileStep::kSync, destination_, {}},
      {FileStep::kClose, destination_, {}},
  };
  EXPECT_EQ(std::vector<FileStepRecord>(steps.begin() + static_cast<std::ptrdiff_t>(opened), steps.end()),
            expected);
}

// The counts follow from the block size: 3 MiB + 123 bytes is 768 full blocks and one short one,
// so 769 reads and 769 writes. Exactly 4096 bytes takes a second read to discover the end, but
// still only one write.
TEST_F(DisarmCopySteps, StreamsInBlocksOf4096Bytes) {
  struct Case {
    const char* name;
    std::size_t size;
    int reads;
    int writes;
  };
  // A short block ends the copy; a length that fills its last block ends
  // with a read of nothing, which writes nothing.
  const Case cases[] = {{"empty", 0, 1, 0},
                        {"one block", 4096, 2, 1},
                        {"a block and a byte", 4097, 2, 2},
                        {"three megabytes and a bit", 3 * 1024 * 1024 + 123, 769, 769}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(source_, std::string(c.size, 'b'));
    // Made anew for each case, after the source is written, so the call counts cover a single
    // copy.
    FaultFileSystem faults;
    ASSERT_TRUE(test::DisarmCopyByName(source_, destination_));
    EXPECT_EQ(faults.CallCount(FileStep::kRead), c.reads);
    EXPECT_EQ(faults.CallCount(FileStep::kWrite), c.writes);
    EXPECT_EQ(fs::file_size(destination_), c.size);
  }
}

TEST_F(DisarmCopySteps, EveryFailingStepFailsTheCopyAndEndsIt) {
  struct Case {
    FileStep kind;
    int nth;
  };
  // Second reads and writes can fail here because the 4097-byte source needs two of each. The
  // owner change is not listed, since the copy tolerates its refusal, as the next test shows.
  const Case cases[] = {
      {FileStep::kRead, 1},      {FileStep::kRead, 2}, {FileStep::kWrite, 1},
      {FileStep::kWrite, 2},     {FileStep::kGetStatus, 1}, {FileStep::kSetMode, 1},
      {FileStep::kSync, 1},      {FileStep::kClose, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(test::FileStepName(c.kind)) + " #" + std::to_string(c.nth));
    // Clears what the previous case left behind, so each copy starts with no destination; on the
    // first pass there is nothing to remove, which is not an error.
    fs::remove(destination_);
    FaultFileSystem faults;
    faults.FailCall(c.kind, c.nth, EIO);
    EXPECT_FALSE(test::DisarmCopyByName(source_, destination_));
    // Nothing is tried after the failed step: no flush or close reports a
    // copy that was never complete.
    ASSERT_FALSE(faults.Steps().empty());
    EXPECT_EQ(faults.Steps().back().kind, c.kind);
    // An equal count shows that the earlier calls of this kind went through and that the failed
    // one was not retried.
    EXPECT_EQ(faults.CallCount(c.kind), c.nth);
  }
}

TEST_F(DisarmCopySteps, ARefusedOwnerChangeStillCopiesWithoutTheGroupsBits) {
  FaultFileSystem faults;
  // EPERM is what an unprivileged process gets when it tries to give a file away. The source's
  // 0640 then ends up as 0600 on the copy.
  faults.FailCall(FileStep::kSetOwner, 1, EPERM);
  ASSERT_TRUE(test::DisarmCopyByName(source_, destination_));
  EXPECT_EQ(fs::file_size(destination_), 4097u);
  // The copy's group is the process's, not the source's: it gets no access.
  EXPECT_EQ(ModeOf(destination_), 0600u);
}

TEST_F(DisarmCopySteps, DestinationIsOwnerOnlyAtEveryWrite) {
  WriteFile(destination_, "an older, wider file");
  ::chmod(destination_.c_str(), 0666);
  FaultFileSystem faults;
  int writes = 0;
  // The hook runs before each write, so the first check shows that the old 0666 was already
  // narrowed before any new byte reached the file.
  faults.RunBefore(FileStep::kWrite, FaultFileSystem::kEveryCall, [&](const fs::path& path) {
    ++writes;
    EXPECT_EQ(ModeOf(path), 0600u);
  });
  ASSERT_TRUE(test::DisarmCopyByName(source_, destination_));
  // Guards against the hook never running, in which case the mode checks inside it would pass
  // unnoticed.
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(ModeOf(destination_), 0640u);
}

TEST_F(DisarmCopySteps, CopiesRunAtTheSameTimeWithoutSharingState) {
  constexpr int kThreads = 4;
  // Three full blocks and five bytes, so each copy loops several times and the threads have a
  // chance to interleave between blocks.
  const std::string content(3 * 4096 + 5, 'c');
  for (int i = 0; i < kThreads; ++i) WriteFile(tmp_ / ("source" + std::to_string(i)), content);
  // Installed before the threads start and destroyed after they are joined, so one instance sees
  // the steps of every copy.
  FaultFileSystem faults;
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      // Copying twice gives the content back because the transform is its own inverse. Success is
      // counted in an atomic rather than asserted here, since a fatal assertion would only leave
      // the lambda, not the test.
      if (test::DisarmCopyByName(tmp_ / ("source" + n), tmp_ / ("copy" + n)) &&
          test::DisarmCopyByName(tmp_ / ("copy" + n), tmp_ / ("restored" + n))) {
        ++succeeded;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(succeeded.load(), kThreads);
  // Each thread makes two copies and each copy records one close, that of its destination: 8 for
  // four threads.
  EXPECT_EQ(faults.CallCount(FileStep::kClose), 2 * kThreads);
  for (int i = 0; i < kThreads; ++i) {
    // Compared inside EXPECT_TRUE so that a mismatch prints the thread's number instead of two
    // 12293-byte strings.
    EXPECT_TRUE(ReadFile(tmp_ / ("restored" + std::to_string(i))) == content) << i;
  }
}

}  // namespace
}  // namespace halvern
