// Content rewritten in place after its verdict keeps the file's inode but
// is not what was judged: the block's later action leaves it alone, whether
// the rewrite's own event was allowed meanwhile or has not come yet.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "corvane_control.h"
#include "drovix_control.h"
#include "file_protection/judged_host_fixture.h"
#include "halvern.h"

namespace halvern::test {
namespace {

// Waits, bounded, until the engine holds `count` computed completions.
bool WaitForHeld(uint32_t count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  while (DrovixStandin_HeldCount() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

class RewrittenFile : public JudgedFileHostTest {
 protected:
  // The block's scan reads the malicious content and its completion waits;
  // meanwhile the file is rewritten and the rewrite's event is allowed
  // (nothing is pending yet for it to supersede); then the block lands.
  void BlockBehindAnAllowedRewrite(const std::string& path, HvAction answer,
                                   const std::string& content) {
    DrovixStandin_SetCompletionMode(path.c_str(), DROVIX_COMPLETE_HELD);
    HostEvents::AnswerMalware(answer);
    const uint64_t ticket = Post(path);
    ASSERT_NE(ticket, 0u);
    ASSERT_TRUE(WaitForHeld(1));
    RewriteInPlace(path, content);
    DrovixStandin_SetCompletionMode(path.c_str(), DROVIX_COMPLETE_ON_WORKER);
    ASSERT_EQ(Report(path), 2);
    ASSERT_EQ(DrovixStandin_ReleaseHeld(), 1u);
    uint8_t verdict = 0;
    ASSERT_EQ(CorvaneStandin_WaitTicket(ticket, kBoundMs, &verdict), CORVANE_TICKET_DELIVERED);
    ASSERT_EQ(verdict, 1);
  }
};

TEST_F(RewrittenFile, ABlockedFileRewrittenInPlaceBeforeItsNoticeIsKept) {
  const std::string same_length(sizeof kEicar - 1, 'c');
  struct Case {
    const char* name;
    HvAction answer;
    std::string content;  // written over the blocked content, in place
    bool allowed_since;   // the rewrite's own event was allowed before the block landed
  };
  const Case cases[] = {
      {"delete, same length", HvActionDelete, same_length, false},
      {"delete, another length", HvActionDelete, "clean now", false},
      {"quarantine, same length", HvActionQuarantine, same_length, false},
      {"quarantine, another length", HvActionQuarantine, "clean now", false},
      {"delete, allowed since, same length", HvActionDelete, same_length, true},
      {"delete, allowed since, another length", HvActionDelete, "clean now", true},
      {"quarantine, allowed since, same length", HvActionQuarantine, same_length, true},
      {"quarantine, allowed since, another length", HvActionQuarantine, "clean now", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteDownload("rewritten-" + std::to_string(n++) + ".exe", kEicar);
    if (c.allowed_since) {
      ASSERT_NO_FATAL_FAILURE(BlockBehindAnAllowedRewrite(path, c.answer, c.content));
    } else {
      ASSERT_NO_FATAL_FAILURE(Block(path, c.answer));
      RewriteInPlace(path, c.content);  // its event is still to come
    }
    log_.Clear();

    ReportDone(path);
    EXPECT_EQ(ReadFile(path), c.content);
    EXPECT_TRUE(QuarantineNames().empty());
    EXPECT_TRUE(Listed().empty());
    EXPECT_TRUE(log_.Contains(HvLogLevelError, kChanged));
    // The allowed rewrite's entry first, then the block's, nothing done.
    const std::vector<int64_t> expected =
        c.allowed_since ? std::vector<int64_t>{HvActionNone, HvActionNone}
                        : std::vector<int64_t>{HvActionNone};
    EXPECT_EQ(ActionsOf(path), expected);
  }
}

}  // namespace
}  // namespace halvern::test
