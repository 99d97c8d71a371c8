/*
 * Checks how an account reply of any JSON shape becomes the text shown to the user, and how a plan
 * name becomes its label within that text.
 */
#include <gtest/gtest.h>

#include "accounts/codex_account.h"

namespace {

// A missing or null account means signed out, but any other value counts as signed in, with "?"
// where no text type can be read. For chatgpt, a missing email or plan gets a placeholder rather
// than failing.
TEST(CodexSummary, AccountShapes) {
  struct Case {
    const char* result;
    const char* summary;
  } cases[] = {
      {"null", "未登录"},
      {"[]", "未登录"},
      {"{}", "未登录"},
      {"{\"account\":null}", "未登录"},
      {"{\"account\":\"x\"}", "已登录（模式：?）"},
      {"{\"account\":{}}", "已登录（模式：?）"},
      {"{\"account\":{\"type\":5}}", "已登录（模式：?）"},
      {"{\"account\":{\"type\":\"apiKey\",\"email\":\"a@b\"}}", "已用 OpenAI API Key 登录"},
      {"{\"account\":{\"type\":\"chatgpt\",\"planType\":\"prolite\"}}", "已登录 ChatGPT：（未知邮箱）\n套餐：Pro Lite"},
      {"{\"account\":{\"type\":\"chatgpt\",\"email\":\"me@x.cn\"}}", "已登录 ChatGPT：me@x.cn\n套餐：-"},
      {"{\"account\":{\"type\":\"chatgpt\",\"email\":\"me@x.cn\",\"planType\":\"enterprise\"}}",
       "已登录 ChatGPT：me@x.cn\n套餐：enterprise"},
      {"{\"account\":{\"type\":\"azure\"}}", "已登录（模式：azure）"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accounts::codex_account_summary(core::Json::parse(c.result)), c.summary) << c.result;
  }
}

// An unknown name such as "edu" passes through unchanged; a value that is not text gives "-".
TEST(CodexSummary, PlanLabels) {
  const std::pair<core::Json, const char*> cases[] = {
      {"free", "Free"}, {"go", "Go"}, {"plus", "Plus"}, {"pro", "Pro"}, {"prolite", "Pro Lite"},
      {"team", "Team"}, {"business", "Business"}, {"Plus", "Plus"}, {"edu", "edu"}, {3, "-"}, {nullptr, "-"},
  };
  for (const auto& [plan, label] : cases) EXPECT_EQ(accounts::plan_type_label(plan), label) << plan;
}

}  // namespace
