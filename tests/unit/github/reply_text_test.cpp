#include "github/reply_text.h"

#include <gtest/gtest.h>

namespace {

std::string repeat(const std::string& unit, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

TEST(MaskToken, ReplacesEveryOccurrenceAndNothingWithoutAToken) {
  EXPECT_EQ(github::mask_token("tok and tok, not to-k", "tok"), "*** and ***, not to-k");
  EXPECT_EQ(github::mask_token("aaaa", "aa"), "******");
  EXPECT_EQ(github::mask_token("aaa", "aa"), "***a");
  EXPECT_EQ(github::mask_token("body with tok", ""), "body with tok");
}

TEST(ShortenText, CutsWholeCharactersAfterTheLimit) {
  EXPECT_EQ(github::shorten_text(repeat("中", 301), 300), repeat("中", 300) + "…");
  EXPECT_EQ(github::shorten_text(repeat("中", 300), 300), repeat("中", 300));
  EXPECT_EQ(github::shorten_text(repeat("a", 201), 200), repeat("a", 200) + "…");
  EXPECT_EQ(github::shorten_text("a😀b", 2), "a😀…");
  EXPECT_EQ(github::shorten_text("", 0), "");
  EXPECT_EQ(github::shorten_text("x", 0), "…");
}

}  // namespace
