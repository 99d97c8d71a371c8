// The Codex account operations against the stand-in app-server.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "accounts/accounts_command_table.h"
#include "accounts/codex_account.h"
#include "accounts/sign_in.h"
#include "integration/accounts/accounts_support.h"
#include "shell/app_handle.h"

namespace {

using accounts_test::CodexInstall;
using std::chrono::milliseconds;

const core::Json kPlusAccount = {{"account", {{"type", "chatgpt"}, {"email", "me@example.com"}, {"planType", "plus"}}}};

// A scenario whose sign-in start answers `start` and then sends `after` (steps).
core::Json login_scenario(const core::Json& start, const core::Json& after) {
  // A braced list of one step reads as that step itself; the stand-in wants a list.
  const core::Json steps = after.is_array() ? after : core::Json::array({after});
  return {{"methods",
           {{"account/login/start", {{"reply", {{"result", start}}}, {"then", steps}}},
            {"account/read", {{"reply", {{"result", kPlusAccount}}}}}}}};
}

core::Json completion(const core::Json& params) {
  return {{"send", {{"method", "account/login/completed"}, {"params", params}}}};
}

std::vector<core::Json> requests_named(const CodexInstall& install, const std::string& method) {
  std::vector<core::Json> found;
  for (const auto& line : install.received()) {
    if (line.value("method", "") == method) found.push_back(line);
  }
  return found;
}

TEST(CodexLogin, BrowserFlowSucceeds) {
  CodexInstall install(login_scenario(
      {{"authUrl", "https://auth.example/a"}, {"loginId", "L-9"}},
      {{{"sleepMs", 300}}, {{"send", {{"method", "account/updated"}}}}, completion({{"success", true}})}));
  auto setup = install.setup();
  std::vector<std::string> events;
  setup.open_link = [&](const std::string& url) {
    events.push_back("open " + url);
    return core::ok_status();
  };
  const auto result = accounts::codex_account_login(
      false, [&](const std::string& kind, const std::string& text) { events.push_back(kind + " " + text); }, setup);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "Codex 登录成功 ✓\n已登录 ChatGPT：me@example.com\n套餐：Plus");
  EXPECT_EQ(events, (std::vector<std::string>{"url https://auth.example/a", "open https://auth.example/a"}));
  EXPECT_EQ(*install.printed,
            std::vector<std::string>{"[codex-account] 已打开浏览器等待授权（loginId=L-9），最长等待 10 分钟…"});
  const auto starts = requests_named(install, "account/login/start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["params"], core::Json({{"type", "chatgpt"}}));
}

// A browser that does not take the link: the console says so and no longer claims it opened,
// the link goes to the report, and the sign-in still waits for its completion.
TEST(CodexLogin, ABrowserThatDidNotTakeTheLinkIsSaid) {
  CodexInstall install(login_scenario({{"authUrl", "https://auth.example/a"}, {"loginId", "L-9"}},
                                      {completion({{"success", true}})}));
  auto setup = install.setup();
  std::vector<std::string> reported;
  setup.open_link = [](const std::string&) -> core::Status { return core::fail("xdg-open 以退出码 3 结束"); };
  setup.link_not_opened = [&](const std::string& url, const std::string& error) { reported.push_back(url + " " + error); };
  const auto result = accounts::codex_account_login(false, {}, setup);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(reported, std::vector<std::string>{"https://auth.example/a xdg-open 以退出码 3 结束"});
  EXPECT_EQ(*install.printed, (std::vector<std::string>{
                                  "[codex-account] 无法打开浏览器：xdg-open 以退出码 3 结束；请在浏览器中手动打开上面的链接",
                                  "[codex-account] 等待授权（loginId=L-9），最长等待 10 分钟…"}));
}

TEST(CodexLogin, DeviceCodeFlow) {
  CodexInstall install(login_scenario({{"verificationUrl", "https://auth.example/device"}, {"userCode", "AB-12"}},
                                      {completion({{"success", true}})}));
  auto setup = install.setup();
  std::vector<std::string> callbacks;
  const auto result = accounts::codex_account_login(
      true, [&](const std::string& kind, const std::string& text) { callbacks.push_back(kind + "|" + text); }, setup);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(callbacks, std::vector<std::string>{"device|https://auth.example/device AB-12"});
  EXPECT_EQ(*install.opened, std::vector<std::string>{"https://auth.example/device"});
  EXPECT_EQ(*install.printed,
            std::vector<std::string>{"[codex-account] 设备码登录：打开 https://auth.example/device 并输入 AB-12"});
  EXPECT_EQ(requests_named(install, "account/login/start").at(0)["params"]["type"], "chatgptDeviceCode");
}

TEST(CodexLogin, CompletionsThatAreNoSuccess) {
  struct Case {
    core::Json params;
    const char* error;
  } cases[] = {
      {{{"success", false}}, "登录失败：未知错误"},
      {{{"success", "true"}}, "登录失败：未知错误"},
      {{{"success", 1}, {"error", "denied by user"}}, "登录失败：denied by user"},
      {{{"error", 5}}, "登录失败：未知错误"},
      {nullptr, "登录失败：未知错误"},
  };
  for (const auto& c : cases) {
    CodexInstall install(login_scenario({{"authUrl", "https://auth.example/a"}}, {completion(c.params)}));
    const auto result = accounts::codex_account_login(false, {}, install.setup());
    ASSERT_FALSE(result.ok()) << c.params;
    EXPECT_EQ(result.error(), c.error) << c.params;
    EXPECT_TRUE(requests_named(install, "account/read").empty());
  }
}

TEST(CodexLogin, DeadlineCancelsThePendingSignIn) {
  for (const bool cancel_fails : {false, true}) {
    core::Json scenario = login_scenario({{"authUrl", "https://auth.example/a"}, {"loginId", "L-5"}}, core::Json::array());
    if (cancel_fails) scenario["methods"]["account/login/cancel"] = {{"reply", {{"error", {{"message", "no such login"}}}}}};
    CodexInstall install(scenario);
    auto setup = install.setup();
    setup.login_deadline = milliseconds(600);
    const auto started = std::chrono::steady_clock::now();
    const auto result = accounts::codex_account_login(false, {}, setup);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "登录超时（10 分钟未完成授权）");
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(600));
    const auto cancels = requests_named(install, "account/login/cancel");
    ASSERT_EQ(cancels.size(), 1u) << cancel_fails;
    EXPECT_EQ(cancels[0]["params"], core::Json({{"loginId", "L-5"}}));
  }
}

TEST(CodexLogin, FailuresOfTheStart) {
  struct Case {
    core::Json reply;
    std::string error;
  } cases[] = {
      {{{"error", {{"message", "bind 127.0.0.1:1455: address already in use"}}}}, accounts::oauth_port_busy_text()},
      {{{"error", {{"message", "quota"}}}}, "account/login/start 失败：{\"message\":\"quota\"}"},
      {{{"result", {{"loginId", "x"}}}}, "登录响应缺少 authUrl"},
      {{{"result", {{"authUrl", 7}}}}, "登录响应缺少 authUrl"},
      {{{"result", "https://not-an-object"}}, "登录响应缺少 authUrl"},
  };
  for (const auto& c : cases) {
    CodexInstall install(core::Json{{"methods", {{"account/login/start", {{"reply", c.reply}}}}}});
    const auto result = accounts::codex_account_login(false, {}, install.setup());
    ASSERT_FALSE(result.ok()) << c.reply;
    EXPECT_EQ(result.error(), c.error) << c.reply;
    EXPECT_TRUE(install.opened->empty());
  }
  CodexInstall device(core::Json{{"methods", {{"account/login/start", {{"reply", {{"result", {{"authUrl", "u"}}}}}}}}}});
  EXPECT_EQ(accounts::codex_account_login(true, {}, device.setup()).error(), "设备码响应缺少 verificationUrl");
}

TEST(CodexAccount, LogoutAndStatus) {
  struct Case {
    core::Json logout_reply;
    std::string answer;
  } cases[] = {
      {{{"result", {{"status", "signedOut"}}}}, "已登出 Codex 账号（signedOut）"},
      {{{"result", 5}}, "已登出 Codex 账号（ok）"},
      {{{"result", {{"status", 1}}}}, "已登出 Codex 账号（ok）"},
      {{{"error", {{"message", "port already in use"}}}}, "account/logout 失败：{\"message\":\"port already in use\"}"},
  };
  for (const auto& c : cases) {
    CodexInstall install(core::Json{{"methods", {{"account/logout", {{"reply", c.logout_reply}}}}}});
    const auto result = accounts::codex_account_logout(install.setup());
    EXPECT_EQ(result.ok() ? *result : result.error(), c.answer) << c.logout_reply;
  }
  CodexInstall install(core::Json{{"methods", {{"account/read", {{"reply", {{"result", kPlusAccount}}}}}}}});
  const auto status = accounts::codex_account_status(install.setup());
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(*status, "已登录 ChatGPT：me@example.com\n套餐：Plus");
}

// Makes the stand-in sign in at once and start a process of its own by the scenario's `key`;
// the file that gets that process's id.
std::string sign_in_starting_a_child(CodexInstall& install, const std::string& key) {
  const std::string pid_file = (std::filesystem::path(install.dir()).parent_path() / "child.pid").string();
  core::Json scenario = login_scenario({{"authUrl", "https://auth.example/a"}}, {completion({{"success", true}})});
  scenario[key] = pid_file;
  install.set_scenario(scenario);
  return pid_file;
}

// Waits for this process's threads and descriptors to fall back to the counts taken before an
// operation; threads of earlier tests may end meanwhile, so they may fall below.
void expect_counts_back(std::size_t threads, std::size_t descriptors, const std::string& name) {
  EXPECT_TRUE(accounts_test::wait_until([&] {
    return accounts_test::own_thread_count() <= threads && test_support::own_handle_count() <= descriptors;
  }, milliseconds(10'000))) << name << ": threads " << accounts_test::own_thread_count() << " (were " << threads
                            << "), descriptors " << test_support::own_handle_count() << " (were " << descriptors << ")";
}

// The app-server's own children share its standard streams; each operation must end them all,
// and its reader thread and pipes with them.
TEST(CodexAccount, NothingOfTheAppServerOutlivesAnOperation) {
  CodexInstall install;
  const std::string pid_file = sign_in_starting_a_child(install, "childPidFile");
  const std::size_t threads = accounts_test::own_thread_count();
  const std::size_t descriptors = test_support::own_handle_count();
  const std::pair<const char*, std::function<core::Result<std::string>()>> operations[] = {
      {"status", [&] { return accounts::codex_account_status(install.setup()); }},
      {"logout", [&] { return accounts::codex_account_logout(install.setup()); }},
      {"login", [&] { return accounts::codex_account_login(false, {}, install.setup()); }},
  };
  for (const auto& [name, operation] : operations) {
    std::filesystem::remove(pid_file);
    const auto result = operation();
    ASSERT_TRUE(result.ok()) << name << ": " << result.error();
    const auto pid_text = test_support::read_file(pid_file);
    ASSERT_TRUE(pid_text) << name;
    const int child = std::stoi(*pid_text);
    EXPECT_TRUE(accounts_test::wait_until([&] { return accounts_test::process_ended(child); }, milliseconds(10'000)))
        << name << ": the app-server's child runs on";
    if (!accounts_test::process_ended(child)) ::kill(child, SIGKILL);
    expect_counts_back(threads, descriptors, name);
  }
}

// A helper that the app-server starts in a process group of its own outlives the app-server's
// group and may hold its output open: each operation still answers as it would have, the
// sign-in flag is given back, and the reader thread and its pipe go with the operation.
TEST(CodexAccount, AHelperOutsideTheGroupHoldsUpNoOperation) {
  CodexInstall install;
  const std::string pid_file = sign_in_starting_a_child(install, "detachedChildPidFile");
  const std::size_t threads = accounts_test::own_thread_count();
  const std::size_t descriptors = test_support::own_handle_count();
  const auto helper = [&] {
    const auto text = test_support::read_file(pid_file);
    return text ? std::stoi(*text) : 0;
  };
  const std::pair<const char*, std::function<core::Result<std::string>()>> operations[] = {
      {"status", [&] { return accounts::codex_account_status(install.setup()); }},
      {"login", [&] {
         return accounts::run_exclusive_sign_in([&] { return accounts::codex_account_login(false, {}, install.setup()); });
       }},
  };
  for (const auto& [name, operation] : operations) {
    std::filesystem::remove(pid_file);
    const auto result = accounts_test::answer_within(milliseconds(30'000), operation,
                                                     [&] { accounts_test::end_process(helper()); });
    EXPECT_TRUE(result.ok()) << name << ": " << result.error();
    EXPECT_GT(helper(), 0) << name << ": the helper was not started";
    expect_counts_back(threads, descriptors, name);
    accounts_test::end_process(helper());
    const auto next = accounts::run_exclusive_sign_in([] { return core::Result<std::string>(std::string("next")); });
    EXPECT_TRUE(next.ok()) << name << ": the next sign-in is refused: " << next.error();
  }
}

TEST(CodexLogin, ASecondSignInIsRefusedWhileOneRuns) {
  CodexInstall install(login_scenario({{"authUrl", "https://auth.example/a"}}, {{{"sleepMs", 1500}}, completion({{"success", true}})}));
  std::atomic<bool> started{false};
  core::Result<std::string> first = core::fail("not run");
  std::thread runner([&] {
    first = accounts::run_exclusive_sign_in([&] {
      started = true;
      return accounts::codex_account_login(false, {}, install.setup());
    });
  });
  while (!started) std::this_thread::sleep_for(milliseconds(5));

  // Both sign-in commands are refused at once, whichever kind runs; sign-out and status are not.
  for (const auto& row : accounts::accounts_command_rows()) {
    if (row.name != "codex_login" && row.name != "chatgpt_login") continue;
    const auto reply = row.run(shell::CommandArgs(row.name, core::Json::object()), shell::CommandContext{});
    EXPECT_TRUE(reply.is_error()) << row.name;
    EXPECT_EQ(reply.text, accounts::kLoginBusyText) << row.name;
  }
  EXPECT_TRUE(accounts::codex_account_status(install.setup()).ok());
  runner.join();
  ASSERT_TRUE(first.ok()) << first.error();
  const auto again = accounts::run_exclusive_sign_in([] { return core::Result<std::string>(std::string("second")); });
  EXPECT_EQ(again.ok() ? *again : again.error(), "second");
}

// The application as the commands see it: records the clipboard and the events, in order.
class RecordingApp : public shell::AppHandle {
 public:
  void emit_event(const std::string& event, const core::Json& payload, const std::string& label) override {
    calls.push_back("event " + event + " " + core::to_json_text(payload) + " to '" + label + "'");
  }
  bool show_window(const std::string&) override { return true; }
  void set_clipboard_text(const std::string& text) override { calls.push_back("clipboard " + text); }
  void show_notification(const std::string&, const std::string&) override {}
  std::vector<std::string> calls;
};

// The command hands the link to the pages, then to the browser; a browser that does not take it
// is said to the pages at once, naming the Codex card, while the sign-in goes on.
TEST(CodexLogin, TheCommandHandsTheLinkToThePagesAndSaysWhenTheBrowserDidNotTakeIt) {
  const std::string link_event = "event account://auth-url {\"url\":\"https://auth.example/a\"} to ''";
  const struct {
    std::string opener;
    std::vector<std::string> calls;
  } cases[] = {
      {"exit 0\n", {"clipboard https://auth.example/a", link_event}},
      {"echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       {"clipboard https://auth.example/a", link_event,
        "event account://auth-url {\"card\":\"codex\",\"openError\":\"xdg-open: no method available for opening "
        "'https://auth.example/a'\",\"url\":\"https://auth.example/a\"} to ''"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opener);
    test_support::TempDir root;
    test_support::isolate_environment(root);
    test_support::write_file(root / "bin" / "xdg-open", "#!/bin/sh\n" + c.opener);
    std::filesystem::permissions(root / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    test_support::ScopedEnv path("PATH", (root / "bin").string() + ":" + std::getenv("PATH"));
    test_support::ScopedEnv no_proxy("CV_PROXY", "");
    CodexInstall install(login_scenario({{"authUrl", "https://auth.example/a"}}, completion({{"success", true}})));
    test_support::ScopedEnv kel_dir("KEL_DIR", install.dir());

    RecordingApp app;
    shell::CommandContext context;
    context.app = &app;
    for (const auto& row : accounts::accounts_command_rows()) {
      if (row.name != "codex_login") continue;
      const auto reply = row.run(shell::CommandArgs(row.name, core::Json::object()), context);
      EXPECT_EQ(reply.text, "Codex 登录成功 ✓\n已登录 ChatGPT：me@example.com\n套餐：Plus");
    }
    EXPECT_EQ(app.calls, c.calls);
  }
}

}  // namespace
