/*
 * Runs the include check on the real source tree, then on a small made-up tree whose violations
 * are known. The second test guards the first: a check that found nothing at all would pass on the
 * real tree.
 */
#include "layout/include_direction.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace halvern::test {
namespace {

// Comparing with an empty list, rather than testing for emptiness, makes a failure print each
// offending line.
TEST(IncludeDirection, SourcesIncludeOnlyDownwards) {
  EXPECT_EQ(IncludesAgainstTheDirection(HALVERN_TEST_SOURCE_DIR "/src"), std::vector<std::string>{});
}

// The check itself: every kind of include against the direction is found,
// and every allowed kind passes.
TEST(IncludeDirection, FindsEveryIncludeAgainstTheDirection) {
  TempDir src;
  const auto write = [&](const std::string& file, const std::string& text) {
    boost::filesystem::create_directories((src / file).parent_path());
    WriteFile(src / file, text);
  };
  write("interface/a.cc",
        "#include \"halvern.h\"\n#include \"file_protection/f.h\"\n#include \"platform/p.h\"\n");
  write("file_protection/f.cc",
        "#include \"scanner/s.h\"\n#include \"common/c.h\"\n#include \"interface/i.h\"\n");
  // The header without a folder and the one from the same folder pass; the blanks around the last
  // # must not hide that include.
  write("scanner/s.cc",
        "#include \"drovix.h\"\n#include \"scanner/t.h\"\n  # include \"history/h.h\"\n");
  write("common/c.cc", "#include \"platform/p.h\"\n#include \"scanner/s.h\"\n#include <halvern.h>\n");
  write("platform/p.cc", "#include \"common/c.h\"\n");
  write("history/h.cc", "#include \"halvern.h\"\n");

  std::vector<std::string> found = IncludesAgainstTheDirection(src.path());
  // Directory iteration has no fixed order, so the lines are sorted before they are compared.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "common/c.cc:2: scanner/s.h",
                       "common/c.cc:3: halvern.h",
                       "file_protection/f.cc:3: interface/i.h",
                       "history/h.cc:1: halvern.h",
                       "platform/p.cc:1: common/c.h",
                       "scanner/s.cc:3: history/h.h",
                   }));
}

}  // namespace
}  // namespace halvern::test
