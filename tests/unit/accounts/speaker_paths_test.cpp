/*
 * Pins the exact text the speaker helpers produce: percent-encoded UTF-8, the say path with its
 * optional volume, the port taken from KEL_PORT, and the bytes of a GET request.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "accounts/kel_http.h"
#include "accounts/speaker_commands.h"
#include "support/test_support.h"

namespace {

TEST(SpeakerTextEncoding, UnreservedKeptEveryOtherByteEscaped) {
  EXPECT_EQ(accounts::speaker_text_encoding("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(accounts::speaker_text_encoding("你好 a+b"), "%E4%BD%A0%E5%A5%BD%20a%2Bb");
  EXPECT_EQ(accounts::speaker_text_encoding("é&=?/#%\n"), "%C3%A9%26%3D%3F%2F%23%25%0A");
}

TEST(SayPath, VolumeOnlyWithinRange) {
  struct Case {
    // A volume outside 0 to 100, or NaN, is left out, not clamped, and a fraction is cut: 62.9
    // gives 62. The range is judged before the cut, otherwise -0.5 would pass as 0 and 100.5 as
    // 100.
    std::optional<double> volume;
    const char* suffix;
  } cases[] = {
      {std::nullopt, ""}, {100.0, "&volume=100"}, {0.0, "&volume=0"}, {62.9, "&volume=62"},
      {100.5, ""},        {-1.0, ""},             {-0.5, ""},         {NAN, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accounts::say_path("你好", c.volume), std::string("/xiaoai-notify/say?text=%E4%BD%A0%E5%A5%BD") + c.suffix)
        << (c.volume ? *c.volume : -999);
  }
}

TEST(KelPort, EnvironmentRule) {
  struct Case {
    // One leading plus sign is accepted and "0" stays 0; blanks, a second sign or 65536 fall back
    // to 3080.
    std::optional<std::string> value;
    std::uint16_t port;
  } cases[] = {
      {std::nullopt, 3080}, {"", 3080},      {" 3080", 3080}, {"-1", 3080}, {"65536", 3080},
      {"abc", 3080},        {"+4000", 4000}, {"0", 0},        {"65535", 65535}, {"++1", 3080},
  };
  for (const auto& c : cases) {
    test_support::ScopedEnv env("KEL_PORT", c.value);
    EXPECT_EQ(accounts::kel_port(), c.port) << c.value.value_or("(unset)");
  }
}

TEST(KelRequest, ExactBytes) {
  EXPECT_EQ(accounts::kel_request_text(3080, "/xiaoai-notify/login/status"),
            "GET /xiaoai-notify/login/status HTTP/1.1\r\nHost: 127.0.0.1:3080\r\nConnection: close\r\n"
            "Accept: application/json\r\n\r\n");
}

}  // namespace
