// The project's own ChatGPT login script, run through the runner as the commands run it. It
// cannot reach OpenAI from here: the sign-in is followed up to the token exchange.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <thread>

#include "accounts/login_script.h"
#include "accounts/sign_in.h"
#include "integration/accounts/accounts_support.h"
#include "support/test_support.h"

namespace {

using std::chrono::milliseconds;

// The sign-in's callback listens on port 1455. Each test process takes a loopback address of
// its own for it, so that tests running side by side (here or in another checkout) and a real
// sign-in on 127.0.0.1 never meet on that port.
std::string own_callback_host() {
  const auto pid = static_cast<unsigned>(::getpid());
  return "127." + std::to_string(1 + (pid >> 16) % 254) + "." + std::to_string((pid >> 8) & 255) + "." +
         std::to_string(pid & 255);
}

sockaddr_in callback_address(const std::string& host) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(1455);
  ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  return address;
}

// What a browser does when the sign-in page sends it back to the local callback: one GET.
void browser_get(const std::string& host, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = callback_address(host);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    accounts_test::send_all(fd, "GET " + target + " HTTP/1.1\r\nHost: localhost:1455\r\nConnection: close\r\n\r\n");
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  }
  ::close(fd);
}

class ChatgptLoginScript : public ::testing::Test {
 protected:
  void SetUp() override { test_support::isolate_environment(root_); }

  core::Result<std::string> run(const std::string& action, const accounts::LoginUrlCallback& callback = {},
                                const std::string& node_options = {}) {
    accounts::LoginScriptSetup setup;
    setup.script_path = accounts::chatgpt_login_script_path();
    // The proxy hook is the last word on the child's environment: it can also preload a module.
    setup.add_proxy_env = [node_options](platform::ProcessSpec& spec) {
      if (!node_options.empty()) spec.env_set.emplace_back("NODE_OPTIONS", node_options);
    };
    setup.open_link = [this](const std::string& url) {
      opened_.push_back(url);
      return core::ok_status();
    };
    setup.print_line = [this](const std::string& line) { echoed_.push_back(line); };
    setup.login_deadline = milliseconds(30'000);
    return accounts::run_login_script(action, action == "login", callback, setup);
  }
  static std::string answer(const core::Result<std::string>& result) { return result.ok() ? "OK:" + *result : "ERR:" + result.error(); }
  std::filesystem::path auth_file() const { return root_ / "kel" / "auth.json"; }

  test_support::TempDir root_;
  const std::string callback_host_ = own_callback_host();
  test_support::ScopedEnv callback_host_env_{"PI_OAUTH_CALLBACK_HOST", callback_host_};
  std::vector<std::string> opened_;
  std::vector<std::string> echoed_;
};

TEST_F(ChatgptLoginScript, StatusAndLogoutWithTheStoredCredentials) {
  EXPECT_EQ(answer(run("status")), "OK:未登录");
  EXPECT_EQ(echoed_, std::vector<std::string>{"[chatgpt-login] OK 未登录"});
  EXPECT_EQ(answer(run("logout")), "OK:本就未登录 ChatGPT");

  test_support::write_file(auth_file(), R"({"other":{"k":1},"openai-codex":{"type":"oauth","access":"a","refresh":"r",)"
                                        R"("expires":4102444800000,"accountId":"acc-1"}})");
  EXPECT_EQ(answer(run("status")), "OK:已登录 ChatGPT（账号 acc-1），令牌有效至 2100-01-01 00:00:00 UTC");
  EXPECT_EQ(answer(run("logout")), "OK:已登出 ChatGPT");
  EXPECT_EQ(core::Json::parse(*test_support::read_file(auth_file())), core::Json::parse(R"({"other":{"k":1}})"));
  EXPECT_EQ(answer(run("status")), "OK:未登录");

  test_support::write_file(auth_file(), "[1]");
  EXPECT_EQ(answer(run("status")).rfind("ERR:", 0), 0u);
  EXPECT_EQ(answer(run("refresh")), "ERR:未知操作：refresh（可选 login/logout/status）");
}

TEST_F(ChatgptLoginScript, TheStoreIsWrittenThroughAFileOfItsOwn) {
  // Something already waits at the name that a temporary file of this process would have had:
  // a link to another file, made by a module loaded before the script.
  const std::filesystem::path victim = root_ / "elsewhere.json";
  test_support::write_file(victim, "victim");
  std::filesystem::permissions(victim, std::filesystem::perms(0644));
  const std::filesystem::path plant = root_ / "plant.mjs";
  test_support::write_file(plant, "import fs from 'node:fs';\n"
                                  "fs.symlinkSync(" + core::to_json_text(victim.string()) + ", " +
                                      core::to_json_text(auth_file().string()) + " + '.tmp-' + process.pid);\n");
  test_support::write_file(auth_file(), R"({"other":{"k":1},"openai-codex":{"type":"oauth","access":"a"}})");
  EXPECT_EQ(answer(run("logout", {}, "--import=" + plant.string())), "OK:已登出 ChatGPT");
  EXPECT_EQ(test_support::read_file(victim), "victim") << "the link was followed";
  EXPECT_FALSE(std::filesystem::is_symlink(auth_file()));
  EXPECT_EQ(core::Json::parse(test_support::read_file(auth_file()).value_or("null")), core::Json::parse(R"({"other":{"k":1}})"));
  struct stat info {};
  ASSERT_EQ(::stat(auth_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  for (const auto& entry : std::filesystem::directory_iterator(auth_file().parent_path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "auth.json" || std::filesystem::is_symlink(entry.path())) << "left behind: " << name;
  }
}

// A browser that answers the sign-in link at once through the local callback on `host`, with
// the state of the link and the code "offline". Join `thread` after the run.
struct CallbackBrowser {
  std::string host;
  std::vector<std::string> links;
  std::thread thread;
  accounts::LoginUrlCallback callback() {
    return [this](const std::string& url) {
      links.push_back(url);
      const auto state_at = url.find("state=");
      const std::string state = url.substr(state_at + 6, url.find('&', state_at) - state_at - 6);
      thread = std::thread([host = host, state] { browser_get(host, "/auth/callback?code=offline&state=" + state); });
    };
  }
};

TEST_F(ChatgptLoginScript, SignInUpToTheTokenExchangeAndABusyCallbackPort) {
  // The link goes to the callback; the browser's answer to the local callback then leads to
  // the token exchange, which has no network here.
  CallbackBrowser browser{callback_host_, {}, {}};
  const auto result = run("login", browser.callback());
  if (browser.thread.joinable()) browser.thread.join();
  const auto& links = browser.links;
  ASSERT_EQ(links.size(), 1u);
  EXPECT_TRUE(links[0].starts_with("https://auth.openai.com/oauth/authorize?")) << links[0];
  EXPECT_EQ(opened_, links);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("登录失败：")) << result.error();
  EXPECT_FALSE(std::filesystem::exists(auth_file()));

  // Another sign-in holding the callback port.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = callback_address(callback_host_);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  EXPECT_EQ(answer(run("login")), std::string("ERR:") + accounts::oauth_port_busy_text());
  ::close(holder);
}

// A sign-in that no browser answers ends by the script's own deadline, even when nobody ends
// the script (its application gone): the reply says so and the callback port is free again.
TEST_F(ChatgptLoginScript, AnUnansweredSignInEndsByItsOwnDeadlineAndFreesThePort) {
  const test_support::ScopedEnv deadline{"PELLMAR_LOGIN_DEADLINE_MS", "1500"};
  std::vector<std::string> links;
  const auto result = run("login", [&links](const std::string& url) { links.push_back(url); });
  ASSERT_EQ(links.size(), 1u);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("登录失败：超时：")) << result.error();
  EXPECT_TRUE(result.error().ends_with("分钟内未完成浏览器授权")) << result.error();

  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = callback_address(callback_host_);
  EXPECT_EQ(::bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << "the port is still held";
  ::close(probe);
}

TEST_F(ChatgptLoginScript, TokensQuotedInAFailedExchangeAreMasked) {
  // A token answer without its refresh token: the sign-in module's error text quotes the whole
  // answer, access and ID tokens included, and that text reaches the reply and the output.
  const std::string jwt = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJsZWFrIn0.c2lnbmF0dXJl";
  const std::filesystem::path stub = root_ / "token-answer.mjs";
  test_support::write_file(stub, "globalThis.fetch = async () => new Response(JSON.stringify({access_token: '" + jwt +
                                     "', id_token: 'opaque-id-secret', expires_in: 3600}), "
                                     "{status: 200, headers: {'content-type': 'application/json'}});\n");
  CallbackBrowser browser{callback_host_, {}, {}};
  const auto result = run("login", browser.callback(), "--import=" + stub.string());
  if (browser.thread.joinable()) browser.thread.join();
  ASSERT_EQ(browser.links.size(), 1u);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().starts_with("登录失败：OpenAI Codex token exchange response missing fields")) << result.error();
  std::vector<std::string> shown = echoed_;
  shown.push_back(result.error());
  for (const auto& text : shown) {
    EXPECT_EQ(text.find("eyJhbGciOiJSUzI1NiJ9"), std::string::npos) << text;
    EXPECT_EQ(text.find("opaque-id-secret"), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists(auth_file()));
}

}  // namespace
