/*
 * Pins what validate_commit_id takes as one revision: white space around the text, Unicode kinds
 * included, is trimmed off, and the accepted rows are then plain ASCII letters and digits.
 */
#include "backup/revision.h"

#include <gtest/gtest.h>

namespace {

TEST(ValidateCommitId, AcceptsTrimmedLettersAndDigitsOnly) {
  const struct {
    std::string text;
    std::string expected;
  } accepted[] = {
      {" 1a2b3c \n", "1a2b3c"},
      {"HEAD", "HEAD"},
      {"WORKTREE", "WORKTREE"},
      {"main", "main"},
      {"0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef01234567"},
      {"\u3000abc\u00a0", "abc"},  // Unicode white space around
  };
  for (const auto& c : accepted) {
    const auto result = backup::validate_commit_id(c.text);
    ASSERT_TRUE(result.ok()) << c.text;
    EXPECT_EQ(result.value(), c.expected);
  }
}

TEST(ValidateCommitId, RefusesAnythingThatCouldBeMoreThanOneRevision) {
  // The last row gives its length because a plain C string would end at the zero byte and become
  // the acceptable "x". Full-width letters are refused although they are letters in Unicode.
  const std::string refused[] = {"",       "   ",       "HEAD~1", "main^",  "a..b",  "feature/x",
                                 "-n",     "--all",     "a b",    "a_b",    "v1.0",  "HEAD:file",
                                 "@{-1}",  "é",         "ａｂ",   "a\tb",   std::string("x\0y", 3)};
  for (const auto& text : refused) {
    const auto result = backup::validate_commit_id(text);
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error(), "无效的提交号");
  }
}

TEST(Worktree, IsTheExactUpperCaseWord) {
  EXPECT_EQ(backup::kWorktree, "WORKTREE");
}

}  // namespace
