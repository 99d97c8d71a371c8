/*
 * Checks how one output line of a login script is read as a link, an outcome or neither, so that
 * progress text passes without effect.
 */
#include "accounts/login_script_line.h"

#include <gtest/gtest.h>

#include "accounts/sign_in.h"

namespace {

// The blank after the word is part of the prefix: "OK " succeeds with an empty message, but "OK"
// and "OK\tx" mean nothing, nor do lower case or a leading blank. An empty link differs from none:
// "URL " gives "", "DEVICE    " gives none.
TEST(LoginScriptLine, PrefixesDecideInTheirOrder) {
  struct Case {
    const char* line;
    std::optional<std::string> link;
    std::optional<bool> success;  // none: no outcome
    std::string message;
  } cases[] = {
      {"URL  https://auth.example/a?b=1  ", "https://auth.example/a?b=1", {}, ""},
      {"URL ", "", {}, ""},
      {"DEVICE https://auth.example/device ABCD-EFGH", "https://auth.example/device", {}, ""},
      {"DEVICE    ", {}, {}, ""},
      {"OK  已登录 ChatGPT ", {}, true, "已登录 ChatGPT"},
      {"OK ", {}, true, ""},
      {"ERR 授权被拒绝", {}, false, "授权被拒绝"},
      {"ERR listen EADDRINUSE: address already in use 127.0.0.1:1455", {}, false, accounts::oauth_port_busy_text()},
      {"ERR port 1455 already in use", {}, false, accounts::oauth_port_busy_text()},
      {"OK", {}, {}, ""},
      {"ERR", {}, {}, ""},
      {"ok done", {}, {}, ""},
      {"err failed", {}, {}, ""},
      {"url https://x", {}, {}, ""},
      {" OK leading blank", {}, {}, ""},
      {"OK\tx", {}, {}, ""},
      {"progress: waiting", {}, {}, ""},
  };
  for (const auto& c : cases) {
    const auto parsed = accounts::parse_login_script_line(c.line);
    EXPECT_EQ(parsed.link, c.link) << c.line;
    // Must stop the test on a mismatch, since success is dereferenced below whenever an outcome
    // was parsed.
    ASSERT_EQ(parsed.outcome.has_value(), c.success.has_value()) << c.line;
    if (!parsed.outcome) continue;
    EXPECT_EQ(parsed.outcome->ok(), *c.success) << c.line;
    EXPECT_EQ(parsed.outcome->ok() ? parsed.outcome->value() : parsed.outcome->error(), c.message) << c.line;
  }
}

}  // namespace
