// The device sign-in against the double, its pending file seen at every step.

#include "github/device_flow.h"
#include "github/github_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "integration/github/github_world.h"

namespace {
namespace fs = std::filesystem;
using namespace github_test;
using test_support::invoke;
using test_support::Reply;

// Follows the device sign-in through its two commands: start asks GitHub for a code and writes the
// pending file, poll reads that file, asks the token endpoint and then keeps or removes it. Many
// tests skip start and write the file themselves, then script GitHub's next answer and poll. Times
// are whole seconds since the epoch, the unit of the file's expires_at, so a test can place the
// expiry before or after the present. A token is stored only after GitHub has named the user it
// belongs to.
std::uint64_t now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

class DeviceFlow : public GithubWorld {
 protected:
  fs::path pending() const { return test_support::kel_home() / ".github-device.json"; }
  // Takes raw text so that tests can also leave broken or incomplete files.
  void write_pending(const std::string& text) { test_support::write_file(pending(), text); }
  // Writes the two fields that start would write, with a code of its own, "dev-1", that can be
  // recognised in the request poll sends.
  void pending_until(std::uint64_t expires_at) {
    write_pending(core::to_json_text(core::Json{{"device_code", "dev-1"}, {"expires_at", expires_at}}));
  }
  /// The token endpoint's answer to the next poll.
  void token_answer(core::Json answer, int status = 200, core::Json more = core::Json::object()) {
    // Adds the token endpoint beside whatever `more` already holds, such as a login or an answer
    // for GET /user, so that one poll can meet both requests in a single script.
    more["answers"]["POST /login/oauth/access_token"] = {{{"status", status}, {"json", std::move(answer)}}};
    script(std::move(more));
  }
  // Poll takes no arguments: the device code and its expiry come from the pending file.
  Reply poll() { return invoke("backup_github_device_poll", {}); }
};

TEST_F(DeviceFlow, StartAsksForACodeAndKeepsOnlyTheDeviceCodeInTheFile) {
  // A stored client id takes the place of the built-in one in the request below.
  store("GITHUB_CLIENT_ID", "Iv1.0123456789abcdef");
  // The second in which start computes the expiry is unknown, so the test brackets it: at least
  // 900 seconds after this moment and at most 900 after the later check.
  const std::uint64_t before = now();
  const auto reply = test_support::invoke_json("backup_github_device_start", {});
  EXPECT_EQ(reply, (core::Json{{"expiresInSecs", 900},
                               {"intervalSecs", 5},
                               {"userCode", "WDJB-MJHT"},
                               {"verificationUri", "https://github.com/login/device"}}));
  const auto posted = requests_to("POST", "/login/device/code");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0]["host"], "github.com");
  EXPECT_EQ(posted[0]["body"], R"({"client_id":"Iv1.0123456789abcdef","scope":"repo delete_repo"})");
  EXPECT_FALSE(posted[0]["headers"].contains("authorization"));

  const auto file = core::Json::parse(test_support::read_file(pending()).value());
  EXPECT_EQ(file["device_code"], "3584d83530557fdd1f46af8289938c8ef79f9dc5");
  EXPECT_GE(file["expires_at"].get<std::uint64_t>(), before + 900);
  EXPECT_LE(file["expires_at"].get<std::uint64_t>(), now() + 900);
  // Just the device code and the expiry: the user code is handed to the caller and not kept.
  EXPECT_EQ(file.size(), 2u);
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

TEST_F(DeviceFlow, StartFillsDefaultsAndFailsOnGithubsRefusal) {
  // The answer leaves out expiry, interval and address, so 900, 5 and the github.com page in the
  // reply are defaults.
  script({{"answers", {{"POST /login/device/code", {{{"status", 200}, {"json", {{"user_code", "U"}, {"device_code", "D"}}}}}}}}});
  EXPECT_EQ(test_support::invoke_json("backup_github_device_start", {}),
            (core::Json{{"expiresInSecs", 900}, {"intervalSecs", 5}, {"userCode", "U"}, {"verificationUri", "https://github.com/login/device"}}));
  // The built-in client id is sent when none is stored.
  EXPECT_EQ(core::Json::parse(requests_to("POST", "/login/device/code")[0]["body"].get<std::string>())["client_id"],
            github::builtin_client_id());

  // Longer than the limit, so that the cut shows: 300 of the 400 letters are kept, followed by an
  // ellipsis.
  const std::string long_body = std::string(400, 'x');
  script({{"answers", {{"POST /login/device/code", {{{"status", 404}, {"text", long_body}}}}}}});
  const auto refused = invoke("backup_github_device_start", {});
  EXPECT_EQ(refused.text, "发起登录失败（HTTP 404）：" + std::string(300, 'x') + "…");

  // The user code has no default, because without it there is nothing to type in on GitHub's page.
  script({{"answers", {{"POST /login/device/code", {{{"status", 200}, {"json", {{"device_code", "D"}}}}}}}}});
  EXPECT_EQ(invoke("backup_github_device_start", {}).text, "响应缺少 user_code");
}

// Without an answer from GitHub every step of the sign-in says why: curl's own account of the
// failure, never an empty "HTTP 0".
TEST_F(DeviceFlow, NoAnswerFromGithubNamesTheNetworksCause) {
  // Both addresses drop the connection, since connecting with a pasted token fails on GET /user
  // and not on the device endpoint.
  script({{"answers", {{"POST /login/device/code", {{{"drop", true}}}}, {"GET /user", {{{"drop", true}}}}}}});
  const auto started = invoke("backup_github_device_start", {});
  EXPECT_EQ(started.kind, Reply::Kind::Error);
  EXPECT_EQ(started.text, "无法连接 GitHub：curl: (56) Recv failure: Connection reset by peer");
  EXPECT_EQ(invoke("backup_github_connect", {{"token", kToken}}).text,
            "无法连接 GitHub：curl: (56) Recv failure: Connection reset by peer");
}

// The file holds a code that can be exchanged for a token: it is the user's alone, whatever the
// umask says and whatever mode an earlier file had.
TEST_F(DeviceFlow, ThePendingFileIsReadableByTheUserAlone) {
  // The mask 07777 removes the file type from st_mode and leaves the permission bits to compare.
  const auto mode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(pending().c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  // A umask of 0 takes no permissions away, so 0600 can come only from the program itself. The old
  // mask is put back before the first ASSERT, which could otherwise leave the test early with the
  // mask still changed.
  const mode_t old_mask = ::umask(0);
  const auto first = invoke("backup_github_device_start", {});
  ::umask(old_mask);
  ASSERT_TRUE(first.ok()) << first.text;
  EXPECT_EQ(mode(), 0600u);

  // Writing into an existing file leaves its mode as it was, so a start that did so would end with
  // 0644 here.
  std::filesystem::permissions(pending(), std::filesystem::perms(0644));
  ASSERT_TRUE(invoke("backup_github_device_start", {}).ok());
  EXPECT_EQ(mode(), 0600u) << "an earlier, wider file is replaced, not rewritten in place";
  // Counts the entries of the home folder: a temporary file left over from the replacement would
  // make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(test_support::kel_home()), fs::directory_iterator()), 1)
      << "nothing is left beside the file";
}

// The device code is as good as a token until the flow ends: like the token, it must not stand on
// curl's command line, where every process of the machine can read it.
TEST_F(DeviceFlow, TheDeviceCodeNeverStandsOnCurlsCommandLine) {
  ASSERT_TRUE(invoke("backup_github_device_start", {}).ok());
  const std::string code = "3584d83530557fdd1f46af8289938c8ef79f9dc5";  // the double's device code
  token_answer({{"error", "authorization_pending"}});
  EXPECT_EQ(poll().text, R"({"status":"pending"})");
  const auto polled = requests_to("POST", "/login/oauth/access_token");
  ASSERT_EQ(polled.size(), 1u);
  EXPECT_EQ(core::Json::parse(polled[0]["body"].get<std::string>())["device_code"], code) << "the code still reaches GitHub";
  // One run for start and one for poll. Without this check the loop below would also pass if no
  // command line had been recorded.
  ASSERT_EQ(calls("curl").size(), 2u);
  for (const auto& args : calls("curl")) {
    for (const auto& arg : args) EXPECT_EQ(arg.find(code), std::string::npos) << arg;
  }
}

TEST_F(DeviceFlow, StartFailsWhenTheHomeFolderIsMissing) {
  // GitHub still answers, so the step that fails is saving the code. The folder must not be
  // created on the way, as the last check shows.
  test_support::ScopedEnv home("KEL_HOME", (root_ / "no-such-home").string());
  const auto reply = invoke("backup_github_device_start", {});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_TRUE(reply.text.starts_with("暂存 device_code 失败：")) << reply.text;
  EXPECT_FALSE(fs::exists(root_ / "no-such-home"));
}

TEST_F(DeviceFlow, EveryAnswerOfTheTokenEndpointMovesTheFileAsItShould) {
  // The file stays as long as another poll may still succeed, which includes a server error and an
  // answer without a token. It goes once GitHub has ended the flow, by expiry or refusal. The
  // refused row also carries an access_token, to show that the error outranks it.
  const struct {
    std::string name;
    core::Json answer;
    int status;
    std::string reply;  // the Text reply, or the error text when `fails`
    bool fails;
    bool file_kept;
  } cases[] = {
      {"pending", {{"error", "authorization_pending"}}, 200, R"({"status":"pending"})", false, true},
      {"slow down", {{"error", "slow_down"}, {"interval", 10}}, 200, R"({"status":"slow_down"})", false, true},
      {"expired at GitHub", {{"error", "expired_token"}}, 200, R"({"status":"expired"})", false, false},
      {"refused", {{"error", "access_denied"}, {"access_token", "t"}}, 200, "登录被拒绝：access_denied", true, false},
      {"no token", {{"token_type", "bearer"}}, 200, "响应缺少 access_token", true, true},
      {"server error", {{"message", "boom"}}, 500, R"(轮询失败（HTTP 500）：{"message": "boom"})", true, true},
  };
  for (const auto& c : cases) {
    // Written anew for each row, because an earlier one may have removed it.
    pending_until(now() + 600);
    token_answer(c.answer, c.status);
    const auto reply = poll();
    EXPECT_EQ(reply.kind, c.fails ? Reply::Kind::Error : Reply::Kind::Text) << c.name;
    EXPECT_EQ(reply.text, c.reply) << c.name;
    EXPECT_EQ(fs::exists(pending()), c.file_kept) << c.name;
  }
  const auto polled = requests_to("POST", "/login/oauth/access_token");
  // One request per row: poll asks once and does not repeat the question by itself.
  ASSERT_EQ(polled.size(), std::size(cases));
  EXPECT_EQ(core::Json::parse(polled[0]["body"].get<std::string>()),
            (core::Json{{"client_id", github::builtin_client_id()},
                        {"device_code", "dev-1"},
                        {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}}));
  EXPECT_EQ(stored("GITHUB_TOKEN"), std::nullopt);
  // No row gets as far as the identity check, not even the refused one that came with a token.
  EXPECT_TRUE(requests_to("GET", "/user").empty());
}

TEST_F(DeviceFlow, AnExpiredOrMissingFileEndsThePollWithoutAskingGithub) {
  EXPECT_EQ(poll().text, "没有进行中的登录流程");
  // One second in the past is enough: poll answers from the file alone and removes it.
  pending_until(now() - 1);
  EXPECT_EQ(poll().text, R"({"status":"expired"})");
  EXPECT_FALSE(fs::exists(pending()));
  write_pending(R"({"device_code":"d"})");  // no expiry: expired at once
  EXPECT_EQ(poll().text, R"({"status":"expired"})");
  EXPECT_TRUE(requests().empty());

  write_pending("{not json");
  EXPECT_TRUE(poll().text.starts_with("登录暂存损坏："));
  // The expiry lies far ahead, so the missing code is what gets reported and not an expired flow.
  write_pending(R"({"expires_at":99999999999})");
  EXPECT_EQ(poll().text, "登录暂存缺少 device_code");
  EXPECT_TRUE(fs::exists(pending())) << "a broken file stays until the next start replaces it";
}

TEST_F(DeviceFlow, AGrantedTokenIsCheckedStoredLoggedAndTheFileRemoved) {
  pending_until(now() + 600);
  // The token answer names no user; "octo" is what the double gives for GET /user, and that login
  // is what gets stored and logged.
  token_answer({{"access_token", kToken}, {"token_type", "bearer"}, {"scope", "repo,delete_repo"}}, 200, {{"login", "octo"}});
  EXPECT_EQ(poll().text, R"({"login":"octo","status":"done"})");
  EXPECT_EQ(stored("GITHUB_TOKEN"), kToken);
  EXPECT_EQ(stored("GITHUB_LOGIN"), "octo");
  EXPECT_FALSE(fs::exists(pending()));
  EXPECT_EQ(requests_to("GET", "/user")[0]["headers"]["authorization"], std::string("Bearer ") + kToken);
  EXPECT_EQ(test_support::shell_log_messages(), std::vector<std::string>{"backup_github_device_poll: ok login=octo"});
  // Asked without a workspace, the status leaves branch and repo empty but already shows the new
  // login.
  EXPECT_EQ(test_support::invoke_json("backup_github_status", {{"path", ""}}),
            (core::Json{{"branch", ""}, {"connected", true}, {"credentialStore", "系统密钥环（Secret Service）"},
                        {"login", "octo"}, {"repo", ""}, {"unpushed", false}}));
}

TEST_F(DeviceFlow, AFailedIdentityCheckDropsTheFlowAndStoresNothing) {
  pending_until(now() + 600);
  // The body repeats the token, which must not show up in the error text.
  const std::string body = "{\"message\":\"Bad credentials\",\"token\":\"" + std::string(kToken) + "\"," + std::string(250, 'y');
  token_answer({{"access_token", kToken}}, 200, {{"answers", {{"GET /user", {{{"status", 401}, {"text", body}}}}}}});
  const auto reply = poll();
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  const std::string masked = "{\"message\":\"Bad credentials\",\"token\":\"***\"," + std::string(250, 'y');
  // The token is masked first and the text cut afterwards: the masked start has 43 characters, so
  // 157 of the 250 letters fit into the 200 that are kept.
  EXPECT_EQ(reply.text, "验证登录身份失败（HTTP 401）：" + masked.substr(0, 200) + "…");
  EXPECT_FALSE(fs::exists(pending()));
  EXPECT_EQ(stored("GITHUB_TOKEN"), std::nullopt);

  // An identity answer that is no JSON keeps the flow for another poll.
  pending_until(now() + 600);
  // Status 200 passes the check that stopped the 401 above, and the failure comes only when the
  // text is parsed.
  token_answer({{"access_token", kToken}}, 200, {{"answers", {{"GET /user", {{{"status", 200}, {"text", "<html>"}}}}}}});
  EXPECT_TRUE(poll().text.starts_with("解析响应失败："));
  EXPECT_TRUE(fs::exists(pending()));
}

}  // namespace
