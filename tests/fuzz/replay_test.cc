// Every file of every fuzz target's corpus, read through the target's entry
// function in the ordinary build: an input that once broke a reader stays in
// its corpus, and so stays found.
#include <cstdint>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "fuzz/targets.h"
#include "support/temp_dir.h"

namespace halvern::test {
namespace {

namespace fs = boost::filesystem;

TEST(FuzzCorpora, EveryInputIsReadAndKeepsItsReadersPromises) {
  for (const FuzzTarget& target : kFuzzTargets) {
    SCOPED_TRACE(std::string(target.name));
    const fs::path corpus = fs::path(HALVERN_FUZZ_DIR) / std::string(target.name) / "corpus";
    std::size_t inputs = 0;
    for (const fs::directory_entry& file : fs::directory_iterator(corpus)) {
      SCOPED_TRACE(file.path().filename().string());
      const std::string bytes = ReadFile(file.path());
      EXPECT_NO_THROW(target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
      ++inputs;
    }
    EXPECT_GT(inputs, 0u);
  }
}

}  // namespace
}  // namespace halvern::test
