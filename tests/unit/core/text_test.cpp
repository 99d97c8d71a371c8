#include "core/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t a b \r\n", "a b"},
      {"\u3000全角\u3000", "全角"},
      {"\u00a0x\u2028", "x"},
      {"x\u200b", "x\u200b"},  // zero width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(core::trim(c.in), c.out) << c.in;
}

TEST(LossyUtf8, ReplacesMaximalInvalidSubparts) {
  struct Case { std::string in; std::string out; } cases[] = {
      {"plain", "plain"},
      {"\xe4\xb8\xad", "中"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b"},
      {"\xe4\xb8", "\xef\xbf\xbd"},                 // truncated sequence: one replacement
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate: three
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"ab\xe4\xb8\xad\xff\xc3\xa9\xe4\xb8" "cd\x80", "ab中\xef\xbf\xbd\xc3\xa9\xef\xbf\xbd" "cd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(core::lossy_utf8(c.in), c.out);
}

TEST(CompleteUtf8Length, LeavesOutOnlyACharacterCutAtTheEnd) {
  struct Case { std::string in; std::size_t length; } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a中", 4},
      {"a\xe4\xb8", 1},               // two of three bytes
      {"a\xe4", 1},
      {"\xf0\x9f\x98", 0},           // three of four
      {"a\xf0\x9f\x98\x80", 5},     // whole
      {"a\xc3", 1},
      {"a\x80\x80\x80\x80", 5},     // no lead byte near the end: nothing to finish
      {"ab\xff", 3},                  // never a lead byte: kept, as nothing of it is cut
  };
  for (const auto& c : cases) EXPECT_EQ(core::complete_utf8_length(c.in), c.length) << c.in;
}

TEST(Utf16Length, CountsSurrogatePairsAsTwo) {
  EXPECT_EQ(core::utf16_length(""), 0u);
  EXPECT_EQ(core::utf16_length("abc"), 3u);
  EXPECT_EQ(core::utf16_length("中文"), 2u);
  EXPECT_EQ(core::utf16_length("\xf0\x9f\x98\x80"), 2u);
}

TEST(OutputLines, SplitsLikeGitOutputIsRead) {
  using V = std::vector<std::string>;
  EXPECT_EQ(core::output_lines(""), V{});
  EXPECT_EQ(core::output_lines("a\r\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(core::output_lines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(core::output_lines("a\n\n"), (V{"a", ""}));
}

TEST(SplitAtWhiteSpace, CutsAtRunsOfUnicodeWhiteSpace) {
  using V = std::vector<std::string>;
  struct Case { std::string in; V out; } cases[] = {
      {"", V{}},
      {" \t\r\n ", V{}},
      {"  --a   b\t", V{"--a", "b"}},
      {"x\u3000y\u00a0z", V{"x", "y", "z"}},
      {"\u4e2d\u6587 x\u200by", V{"\u4e2d\u6587", "x\u200by"}},  // zero width space is no cut
      {"a\xff b", V{"a\xff", "b"}},                // a stray byte stays in its part
  };
  for (const auto& c : cases) EXPECT_EQ(core::split_at_white_space(c.in), c.out) << c.in;
}

TEST(Utf16, ConvertsBothWaysAndTellsUnpairedSurrogatesApart) {
  EXPECT_EQ(core::to_utf16("sk-鹿灯"), u"sk-鹿灯");
  EXPECT_EQ(core::to_utf16("\U0001F600"), u"\U0001F600");  // two code units
  EXPECT_EQ(core::to_utf16("a\xff" "b"), u"a\uFFFDb");
  EXPECT_EQ(core::from_utf16(u"sk-鹿灯\U0001F600"), "sk-鹿灯\U0001F600");
  EXPECT_EQ(core::from_utf16(std::u16string(u"nul\0in", 6)), std::string("nul\0in", 6));
  const char16_t lone_high[] = {u'a', 0xD800, u'b'};
  const char16_t lone_low[] = {0xDC00};
  EXPECT_EQ(core::from_utf16(std::u16string_view(lone_high, 3)), std::nullopt);
  EXPECT_EQ(core::from_utf16(std::u16string_view(lone_low, 1)), std::nullopt);
  EXPECT_EQ(core::lossy_from_utf16(std::u16string_view(lone_high, 3)), "a\uFFFDb");
}

TEST(PercentEncode, KeepsTheUnreservedBytesAndEncodesTheRestInEitherCase) {
  EXPECT_EQ(core::percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(core::percent_encode("a+b/c é"), "a%2Bb%2Fc%20%C3%A9");
  EXPECT_EQ(core::percent_encode("a+b/c é", true), "a%2bb%2fc%20%c3%a9");
  EXPECT_EQ(core::percent_encode(std::string("\0\n", 2)), "%00%0A");
  EXPECT_EQ(core::percent_encode(""), "");
}

}  // namespace
