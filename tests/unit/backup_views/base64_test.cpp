/*
 * Checks base64_encode on lengths that leave one, two or no bytes over, so that both paddings
 * occur.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(Base64Encode, StandardAlphabetWithPadding) {
  // bytes is a std::string so that zero bytes count: four of them give "AAAAAA==".
  const struct {
    std::string bytes;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.encoded) << c.encoded;
}

}  // namespace
}  // namespace core
