#include "github/reply_text.h"

#include <gtest/gtest.h>

#include "github/token_forms.h"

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

// The token shows in every form the program hands it over in: as written (curl's Bearer header),
// as the Base64 of git's Basic pair, and URL-encoded with either case of hexadecimal digits.
TEST(MaskToken, ReplacesEachFormTheProgramPutsTheTokenIn) {
  EXPECT_EQ(github::mask_token("GIT_CONFIG_VALUE_1=Authorization: Basic eC1hY2Nlc3MtdG9rZW46Z2hvX2FiYw==\n", "gho_abc"),
            "GIT_CONFIG_VALUE_1=Authorization: Basic ***\n");
  EXPECT_EQ(github::mask_token("?t=gho_a%2Bb%2Fc and gho_a%2bb%2fc and gho_a+b/c", "gho_a+b/c"), "?t=*** and *** and ***");
  EXPECT_EQ(github::mask_token("x-access-token:gho_abc", "gho_abc"), "x-access-token:***");
  EXPECT_EQ(github::mask_token("Basic eC1hY2Nlc3MtdG9rZW46Z2hvX2FiYw==", ""), "Basic eC1hY2Nlc3MtdG9rZW46Z2hvX2FiYw==");
}

TEST(TokenText, RefusesEveryControlCharacter) {
  for (const std::string& token : std::vector<std::string>{"gho_abc", "gho_\"odd\\token", "gho_中文", "gho_a b"}) {
    EXPECT_TRUE(github::check_token_text(token).ok()) << token;
  }
  for (const std::string& token : std::vector<std::string>{"a\r\nX-Injected: yes", "a\nb", "a\tb", "a\x7f", "a\x1b[0m", "a\u0085b", "a\u009fb",
                                  std::string("a\0b", 3)}) {
    const auto checked = github::check_token_text(token);
    ASSERT_FALSE(checked.ok()) << token;
    EXPECT_EQ(checked.error(), "Token 含有控制字符");
  }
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
