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

}  // namespace
