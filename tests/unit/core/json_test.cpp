#include "core/json.h"

#include <gtest/gtest.h>

namespace {

TEST(AppendJsonString, WritesWhatTheJsonWriterWrites) {
  // Large replies are written piece by piece; each string must come out byte for byte as the
  // writer of every other reply would write it.
  const std::string cases[] = {
      "",
      "plain text",
      "quote \" backslash \\ slash /",
      "\b\f\n\r\t",
      std::string("nul \0 and \x01 \x1f \x7f", 15),
      "中文 ✓ \xf0\x9f\x98\x80",
      "bad \xff byte, cut \xe4\xb8 sequence",
      "\xed\xa0\x80 surrogate",
  };
  for (const auto& text : cases) {
    std::string out = "[";
    core::append_json_string(out, text);
    out += "]";
    EXPECT_EQ(out, core::to_json_text(core::Json::array({text}))) << text;
  }
}

std::string nested(std::size_t depth, const std::string& inner = "1") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += i % 2 == 0 ? "[" : "{\"k\":";
  text += inner;
  for (std::size_t i = depth; i-- > 0;) text += i % 2 == 0 ? "]" : "}";
  return text;
}

TEST(ParseJson, NestingBeyondTheLimitIsAParseFailure) {
  const std::string too_deep = "nesting deeper than 512 levels";
  struct Case {
    std::string text;
    std::string failure;  // empty: parsed
  } cases[] = {
      {nested(512), ""},
      {nested(513), too_deep},
      {nested(200'000), too_deep},
      // Brackets inside strings are text, also after an escaped quote or backslash.
      {nested(512, "\"[[[{{\\\"[[\\\\\""), ""},
      {nested(511, "[\"\\\\\",[1]]"), too_deep},
      // A text too deep is refused even where it would fail later on its own.
      {nested(600, "") + "x", too_deep},
      {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
           "unexpected end of input; expected '[', '{', or a literal"},
  };
  for (const auto& c : cases) {
    const auto parsed = core::parse_json(c.text);
    EXPECT_EQ(parsed.ok() ? std::string() : parsed.error(), c.failure) << c.text.substr(0, 80);
  }
  EXPECT_EQ(core::to_json_text(*core::parse_json("{\"b\":[1,\"]\"],\"a\":null}")), "{\"a\":null,\"b\":[1,\"]\"]}");
}

}  // namespace
