// The REST client with the real curl program against the GitHub double.

#include "github/curl_request.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "integration/github/github_world.h"

namespace {
using namespace github_test;

class CurlRequest : public GithubWorld {};

TEST_F(CurlRequest, TheTokenReachesGithubAsAHeaderButNeverCurlsCommandLine) {
  script({{"answers", {{"GET /echo", {{{"status", 200}, {"text", std::string("your token is ") + kToken + "!" + kToken}}}}}}});
  const auto user = github::github_api_call("GET", "/user", std::string(kToken), std::nullopt);
  ASSERT_TRUE(user.ok()) << user.error();
  EXPECT_EQ(user->status, 200);
  EXPECT_EQ(core::Json::parse(user->body)["login"], kLogin);

  // A body that repeats the token comes back without it.
  const auto echo = github::github_api_call("GET", "/echo", std::string(kToken), std::nullopt);
  ASSERT_TRUE(echo.ok());
  EXPECT_EQ(echo->body, "your token is ***!***");

  const auto seen = requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["host"], "api.github.com");
  EXPECT_EQ(seen[0]["headers"]["authorization"], std::string("Bearer ") + kToken);
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "Pellmar-Desktop");
  EXPECT_EQ(seen[0]["headers"]["accept"], "application/json");
  for (const auto& args : calls("curl")) {
    for (const auto& arg : args) EXPECT_EQ(arg.find(kToken), std::string::npos) << arg;
  }
  EXPECT_EQ(calls("curl")[0][5], "https://api.github.com/user");
}

TEST_F(CurlRequest, ABodyIsPostedAsJsonAndAnyStatusIsAnAnswer) {
  script({{"answers", {{"POST /user/repos", {{{"status", 503}, {"text", "line 1\nline 2"}}}}}}});
  const auto answer = github::github_api_call("POST", "/user/repos", std::string(kToken), std::string(R"({"name":"x"})"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->body, "line 1\nline 2");
  const auto posted = requests_to("POST", "/user/repos");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["body"], R"({"name":"x"})");
  EXPECT_EQ(posted[0]["headers"]["content-type"], "application/json");

  // Without a token no authorization header is sent at all.
  const auto anonymous = github::github_web_call("POST", "/login/device/code", std::nullopt, std::string("{}"));
  ASSERT_TRUE(anonymous.ok());
  EXPECT_EQ(anonymous->status, 200);
  EXPECT_FALSE(requests_to("POST", "/login/device/code")[0]["headers"].contains("authorization"));
}

// Token and body reach curl as quoted lines of a configuration on its standard input: quotes,
// backslashes and line breaks in them arrive unchanged and never start an option of their own.
TEST_F(CurlRequest, QuotesBackslashesAndLineBreaksPassTheConfigurationUnchanged) {
  const std::string odd_token = "gho_\"odd\\token";
  script({{"token", odd_token}});
  const std::string body = R"({"description":"say \"hi\"\\n","name":"x\\y"})";
  const auto answer = github::github_api_call("POST", "/user/repos", odd_token, body);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const auto posted = requests_to("POST", "/user/repos");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["body"], body);
  EXPECT_EQ(posted[0]["headers"]["authorization"], "Bearer " + odd_token);

  const auto written = root_ / "written-by-curl";
  const std::string breaking = "{}\"\noutput = \"" + written.string() + "\"\nurl = \"http://127.0.0.1:1/\"";
  (void)github::github_api_call("GET", "/user", std::string(kToken), breaking);
  EXPECT_FALSE(std::filesystem::exists(written)) << "a line break in a value started an option";
  ASSERT_EQ(requests_to("GET", "/user").size(), 1u) << "the request went where it was sent";

  // In a token, a line break would end the header it stands in: such a token is refused, and
  // curl does not run.
  const auto calls_before = calls("curl").size();
  const auto refused = github::github_api_call("GET", "/user", std::string(kToken) + "\r\nX-Injected: yes", std::nullopt);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Token 含有控制字符");
  EXPECT_EQ(calls("curl").size(), calls_before);
}

// curl explains a failed transfer in its "curl: (N) ..." line, which a certificate problem
// follows with lines of advice: the answer keeps that line.
TEST_F(CurlRequest, AFailedTransferIsToldByCurlsOwnErrorLine) {
  const test_support::ScopedEnv untrusted("GITHUB_DOUBLE_CURL_CA", "/etc/ssl/certs/ca-certificates.crt");
  const auto answer = github::github_api_call("GET", "/user", std::string(kToken), std::nullopt);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 0);
  EXPECT_TRUE(answer->error.starts_with("curl: (60) SSL certificate problem: ")) << answer->error;
  EXPECT_EQ(answer->error.find('\n'), std::string::npos) << answer->error;
  EXPECT_TRUE(github::answer_failure_text("验证失败", *answer).starts_with("无法连接 GitHub：curl: (60) "));
}

TEST_F(CurlRequest, NoAnswerIsStatusZeroAndOnlyAMissingCurlIsAFailure) {
  script({{"answers", {{"GET /user", {{{"drop", true}}}}}}});
  const auto dropped = github::github_api_call("GET", "/user", std::string(kToken), std::nullopt);
  ASSERT_TRUE(dropped.ok()) << "curl's non-zero exit is no failure";
  EXPECT_EQ(dropped->status, 0);
  EXPECT_EQ(dropped->body, "");

  const test_support::TempDir empty;
  test_support::ScopedEnv path("PATH", empty.str());
  const auto missing = github::github_api_call("GET", "/user", std::nullopt, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "无法启动 curl：No such file or directory (os error 2)");
}

}  // namespace
