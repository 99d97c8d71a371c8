#include "github/github_answers.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using github::DeviceCode;

TEST(DeviceCodeAnswer, FillsDefaultsForMissingOrUnfitNumbers) {
  const struct {
    std::string body;
    std::uint64_t interval;
    std::uint64_t expires_in;
    std::string uri;
  } cases[] = {
      {R"({"user_code":"U","device_code":"D"})", 5, 900, "https://github.com/login/device"},
      {R"({"user_code":"U","device_code":"D","interval":7,"expires_in":600,"verification_uri":"https://x/y"})", 7, 600,
       "https://x/y"},
      {R"({"user_code":"U","device_code":"D","interval":0,"expires_in":0})", 0, 0, "https://github.com/login/device"},
      {R"({"user_code":"U","device_code":"D","interval":-1,"expires_in":-5})", 5, 900, "https://github.com/login/device"},
      {R"({"user_code":"U","device_code":"D","interval":5.0,"expires_in":1e3})", 5, 900, "https://github.com/login/device"},
      {R"({"user_code":"U","device_code":"D","interval":"5","expires_in":null,"verification_uri":7})", 5, 900,
       "https://github.com/login/device"},
      {R"({"user_code":"U","device_code":"D","interval":18446744073709551615})", 18446744073709551615u, 900,
       "https://github.com/login/device"},
  };
  for (const auto& c : cases) {
    const auto code = github::parse_device_code_answer(c.body);
    ASSERT_TRUE(code.ok()) << c.body << ": " << code.error();
    EXPECT_EQ(code->user_code, "U");
    EXPECT_EQ(code->device_code, "D");
    EXPECT_EQ(code->interval, c.interval) << c.body;
    EXPECT_EQ(code->expires_in, c.expires_in) << c.body;
    EXPECT_EQ(code->verification_uri, c.uri) << c.body;
  }
}

TEST(DeviceCodeAnswer, FailsInOrderForWhatItLacks) {
  const struct {
    std::string body;
    std::string error_start;
  } cases[] = {
      {"<html>rate limited</html>", "解析响应失败："},
      {"", "解析响应失败："},
      {R"({"device_code":"D"})", "响应缺少 user_code"},
      {R"({"user_code":5,"device_code":"D"})", "响应缺少 user_code"},
      {R"({"user_code":"U"})", "响应缺少 device_code"},
      {R"(["user_code"])", "响应缺少 user_code"},
  };
  for (const auto& c : cases) {
    const auto code = github::parse_device_code_answer(c.body);
    ASSERT_FALSE(code.ok()) << c.body;
    EXPECT_TRUE(code.error().starts_with(c.error_start)) << c.body << ": " << code.error();
  }
}

TEST(TokenAnswer, TheErrorTextDecidesBeforeTheToken) {
  auto kind = [](const std::string& body) -> std::string {
    const auto answer = github::parse_token_answer(body);
    if (!answer.ok()) return "failure " + answer.error();
    return std::visit(
        [](const auto& value) -> std::string {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, github::TokenPending>) return "pending";
          if constexpr (std::is_same_v<T, github::TokenSlowDown>) return "slow_down";
          if constexpr (std::is_same_v<T, github::TokenExpired>) return "expired";
          if constexpr (std::is_same_v<T, github::TokenRefused>) return "refused " + value.error;
          if constexpr (std::is_same_v<T, github::TokenGranted>) return "granted " + value.access_token;
        },
        answer.value());
  };
  EXPECT_EQ(kind(R"({"error":"authorization_pending"})"), "pending");
  EXPECT_EQ(kind(R"({"error":"slow_down","interval":10})"), "slow_down");
  EXPECT_EQ(kind(R"({"error":"expired_token"})"), "expired");
  EXPECT_EQ(kind(R"({"error":"access_denied"})"), "refused access_denied");
  EXPECT_EQ(kind(R"({"error":"access_denied","access_token":"t"})"), "refused access_denied");
  EXPECT_EQ(kind(R"({"error":{"code":1},"access_token":"t"})"), "granted t");
  EXPECT_EQ(kind(R"({"access_token":"gho_x","token_type":"bearer"})"), "granted gho_x");
  EXPECT_EQ(kind(R"({"token_type":"bearer"})"), "failure 响应缺少 access_token");
  EXPECT_EQ(kind(R"({"access_token":null})"), "failure 响应缺少 access_token");
  EXPECT_TRUE(kind("error=slow_down").starts_with("failure 解析响应失败："));
}

TEST(PendingLogin, RoundTripsAndFailsWithItsOwnTexts) {
  const std::string text = github::pending_login_text({"dev-code", 1700000900});
  EXPECT_EQ(text, R"({"device_code":"dev-code","expires_at":1700000900})");
  const auto back = github::parse_pending_login(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->device_code, "dev-code");
  EXPECT_EQ(back->expires_at, 1700000900u);

  EXPECT_EQ(github::parse_pending_login(R"({"device_code":"d"})")->expires_at, 0u);
  EXPECT_EQ(github::parse_pending_login(R"({"device_code":"d","expires_at":-3})")->expires_at, 0u);
  EXPECT_TRUE(github::parse_pending_login("{broken").error().starts_with("登录暂存损坏："));
  EXPECT_EQ(github::parse_pending_login(R"({"expires_at":5})").error(), "登录暂存缺少 device_code");
  EXPECT_EQ(github::parse_pending_login(R"({"device_code":1})").error(), "登录暂存缺少 device_code");
}

TEST(UserAndOrgAnswers, TakeTextsOnlyAndDefaultTheRest) {
  EXPECT_EQ(github::parse_user_login(R"({"login":"octo","id":1})").value(), std::optional<std::string>("octo"));
  EXPECT_EQ(github::parse_user_login(R"({"login":42})").value(), std::nullopt);
  EXPECT_EQ(github::parse_user_login(R"([])").value(), std::nullopt);
  EXPECT_TRUE(github::parse_user_login("").error().starts_with("解析响应失败："));

  EXPECT_EQ(github::parse_org_list("[]").value(), core::Json::array());
  EXPECT_EQ(github::parse_org_list(R"({"message":"x"})").value(), core::Json::array());
  EXPECT_EQ(github::parse_org_list(R"([{"login":"acme","name":"Acme Inc","id":3},{"login":"solo"},7,{"name":null}])")
                .value(),
            core::Json::parse(R"([{"login":"acme","name":"Acme Inc"},{"login":"solo","name":""},)"
                              R"({"login":"","name":""},{"login":"","name":""}])"));
  EXPECT_TRUE(github::parse_org_list("nope").error().starts_with("解析响应失败："));
}

TEST(GithubAnswers, ATextNestedTooDeepIsAParseFailure) {
  const std::string deep = test_support::nested_arrays(100'000);
  const std::string in_object = "{\"login\":" + deep + ",\"full_name\":" + deep + "}";
  const std::string parse_failure = "解析响应失败：nesting deeper than 512 levels";
  EXPECT_EQ(github::parse_device_code_answer(deep).error(), parse_failure);
  EXPECT_EQ(github::parse_token_answer(in_object).error(), parse_failure);
  EXPECT_EQ(github::parse_user_login(in_object).error(), parse_failure);
  EXPECT_EQ(github::parse_org_list("[" + in_object + "]").error(), parse_failure);
  EXPECT_EQ(github::parse_created_full_name(in_object).error(), parse_failure);
  EXPECT_EQ(github::parse_pending_login(in_object).error(), "登录暂存损坏：nesting deeper than 512 levels");
}

TEST(CreatedAnswer, NeedsANonEmptyFullName) {
  EXPECT_EQ(github::parse_created_full_name(R"({"full_name":"o/r","private":true})").value(), "o/r");
  for (const char* body : {R"({"name":"r"})", R"({"full_name":""})", R"({"full_name":3})", R"(["o/r"])"}) {
    EXPECT_EQ(github::parse_created_full_name(body).error(), "GitHub 响应缺少 full_name 字段") << body;
  }
  EXPECT_TRUE(github::parse_created_full_name("Created").error().starts_with("解析响应失败："));
}

}  // namespace
