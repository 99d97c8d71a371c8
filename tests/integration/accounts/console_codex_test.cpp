// The "--codex-*" modes of the built program against the stand-in app-server.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "integration/accounts/accounts_support.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

using accounts_test::CodexInstall;

// Runs the built program as a child process with its "--codex-*" options and checks exit code,
// standard output, standard error and the link handed to the browser. A CodexInstall supplies the
// app-server, whose scenario decides the replies; its directory reaches the program through
// KEL_DIR. The fixture puts a recording xdg-open first in PATH, so opening a link leaves a line in
// a file that the test reads afterwards. The signal test spawns the tool itself, because it has to
// act while the sign-in is still waiting.
struct ConsoleRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Each test gets its own fixture object and so its own root_, which means opened.txt starts out
// absent and no link carries over from another test.
class ConsoleCodex : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::isolate_environment(root_);
    // A browser that only records what it was asked to open.
    const fs::path bin = root_ / "bin";
    // The script appends, so opening a link twice would leave two lines and fail the exact
    // comparison with one.
    test_support::write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (root_ / "opened.txt").string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // The recorder's directory comes first so that a lookup finds it before a real xdg-open; the
    // old PATH stays behind it for other programs.
    path_ = bin.string() + ":" + std::getenv("PATH");
  }

  // Runs the program to its end. If it cannot be run, the test is marked as failed and the default
  // ConsoleRun comes back with exit code -1, which differs from the 0 and 1 that the tests expect.
  ConsoleRun run(const CodexInstall& install, const std::vector<std::string>& args) {
    platform::ProcessSpec spec;
    spec.program = PELLMAR_BIN;
    spec.args = args;
    spec.env_set = {{"KEL_DIR", install.dir()}, {"PATH", path_}, {"CV_PROXY", ""}};
    const auto run = platform::run_process(spec);
    if (!run.ok()) {
      ADD_FAILURE() << run.error();
      return {};
    }
    return {run->exit_code, run->stdout_bytes, run->stderr_bytes};
  }
  /// What the browser was asked to open. The opener is started and left alone, so its record may
  /// be written after the program has ended: wait up to 5 s for a whole line.
  std::string opened() const {
    // The recorder writes the line feed last, so a text ending in one is a finished record. After
    // the last try whatever was read is returned, and the caller's comparison reports the
    // difference.
    std::string text;
    for (int i = 0; i < 100; ++i) {
      text = test_support::read_file(root_ / "opened.txt").value_or("");
      if (!text.empty() && text.back() == '\n') break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
  }

  test_support::TempDir root_;
  std::string path_;
};

const core::Json kAccount = {{"account", {{"type", "chatgpt"}, {"email", "me@example.com"}, {"planType", "plus"}}}};

// Builds a scenario for a sign-in that succeeds: the start method gets start_result as its reply,
// followed by a successful "account/login/completed" message, and "account/read" then answers with
// kAccount. That account is the source of the address and "Plus" in the expected output.
core::Json completed_after(const char* start_method, const core::Json& start_result) {
  return {{"methods",
           {{start_method, {{"reply", {{"result", start_result}}},
                            {"then", core::Json::array({{{"send", {{"method", "account/login/completed"},
                                                                   {"params", {{"success", true}}}}}}})}}},
            {"account/read", {{"reply", {{"result", kAccount}}}}}}}};
}

TEST_F(ConsoleCodex, StatusAndLogout) {
  CodexInstall install;
  auto status = run(install, {"--codex-status"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.out, "未登录\n");
  EXPECT_EQ(status.err, "");

  // The surplus argument after the option must not change the outcome.
  auto logout = run(install, {"--codex-logout", "extra"});
  EXPECT_EQ(logout.exit_code, 0);
  EXPECT_EQ(logout.out, "已登出 Codex 账号（ok）\n");

  // The same install now answers "account/read" with an error. The message goes to standard error
  // with the error object as JSON text, and standard output stays empty.
  install.set_scenario({{"methods", {{"account/read", {{"reply", {{"error", {{"message", "boom"}}}}}}}}}});
  status = run(install, {"--codex-status"});
  EXPECT_EQ(status.exit_code, 1);
  EXPECT_EQ(status.out, "");
  EXPECT_EQ(status.err, "查询失败：account/read 失败：{\"message\":\"boom\"}\n");

  // An empty directory as KEL_DIR has no launcher, so the logout must fail with the full path it
  // looked for.
  test_support::TempDir empty;
  platform::ProcessSpec spec;
  spec.program = PELLMAR_BIN;
  spec.args = {"--codex-logout"};
  spec.env_set = {{"KEL_DIR", empty.str()}};
  const auto missing = platform::run_process(spec);
  EXPECT_EQ(missing->exit_code, 1);
  EXPECT_EQ(missing->stderr_bytes, "登出失败：找不到 codex 启动器：" + empty.str() + "/" + accounts::kCodexLauncherRelative + "\n");
}

TEST_F(ConsoleCodex, BrowserSignIn) {
  // The reply's authUrl and loginId must reappear in the printed lines, and the same link must
  // reach the browser.
  CodexInstall install(completed_after("account/login/start", {{"authUrl", "https://auth.example/a"}, {"loginId", "L-1"}}));
  const auto login = run(install, {"--codex-login"});
  EXPECT_EQ(login.exit_code, 0) << login.err;
  EXPECT_EQ(login.out,
            "[codex-account] URL https://auth.example/a\n"
            "[codex-account] 已打开浏览器等待授权（loginId=L-1），最长等待 10 分钟…\n"
            "Codex 登录成功 ✓\n已登录 ChatGPT：me@example.com\n套餐：Plus\n");
  EXPECT_EQ(login.err, "");
  EXPECT_EQ(opened(), "https://auth.example/a\n");
}

TEST_F(ConsoleCodex, DeviceSignInAndFailure) {
  CodexInstall install(completed_after("account/login/start",
                                       {{"verificationUrl", "https://auth.example/device"}, {"userCode", "AB-12"}}));
  // "--device" is found although another argument stands between it and "--codex-login".
  const auto device = run(install, {"--codex-login", "x", "--device"});
  EXPECT_EQ(device.exit_code, 0) << device.err;
  EXPECT_EQ(device.out,
            "[codex-account] DEVICE https://auth.example/device AB-12\n"
            "[codex-account] 设备码登录：打开 https://auth.example/device 并输入 AB-12\n"
            "Codex 登录成功 ✓\n已登录 ChatGPT：me@example.com\n套餐：Plus\n");
  // Index 2 is the third message the app-server received. Sending one more message ahead of the
  // login start would shift it and break this check.
  EXPECT_EQ(install.received().at(2)["params"]["type"], "chatgptDeviceCode");

  // This reply has no loginId, so the progress line shows "loginId=" with nothing after it. The
  // sign-in then completes with success false, and its error text "denied" ends up in the failure
  // message.
  install.set_scenario({{"methods",
                         {{"account/login/start",
                           {{"reply", {{"result", {{"authUrl", "https://auth.example/a"}}}}},
                            {"then", core::Json::array({{{"send", {{"method", "account/login/completed"},
                                                                   {"params", {{"success", false}, {"error", "denied"}}}}}}})}}}}}});
  const auto failed = run(install, {"--codex-login"});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.err, "登录失败：登录失败：denied\n");
  EXPECT_EQ(failed.out,
            "[codex-account] URL https://auth.example/a\n"
            "[codex-account] 已打开浏览器等待授权（loginId=），最长等待 10 分钟…\n");
}

// A sign-in that waits for the browser when the tool is ended by a signal (Ctrl-C in its
// terminal, a kill): the app-server and what it started end with the tool.
TEST_F(ConsoleCodex, ASignalEndsTheAppServerWithTheTool) {
  for (const int number : {SIGINT, SIGTERM}) {
    // One file per signal, so the second round cannot read the process id left by the first.
    const fs::path child_pid_file = root_ / ("child-" + std::to_string(number));
    core::Json scenario;
    scenario["childPidFile"] = child_pid_file.string();
    // No completion message follows the reply, which keeps the tool waiting until the signal
    // arrives.
    scenario["methods"]["account/login/start"]["reply"]["result"] = {{"authUrl", "https://auth.example/a"}, {"loginId", "L"}};
    CodexInstall install(scenario);
    platform::ProcessSpec spec;
    spec.program = PELLMAR_BIN;
    spec.args = {"--codex-login"};
    spec.env_set = {{"KEL_DIR", install.dir()}, {"PATH", path_}, {"CV_PROXY", ""}};
    spec.stdout_mode = platform::OutputMode::Pipe;
    spec.stderr_mode = platform::OutputMode::Discard;
    auto tool = platform::spawn_process(spec);
    ASSERT_TRUE(tool.ok()) << tool.error();
    // The sign-in waits once its link is out.
    while (auto line = tool.value()->read_stdout_line()) {
      if (line->ok() && line->value().starts_with("[codex-account] 已打开浏览器")) break;
    }
    // Both ids are read before the signal is sent, while the processes are still running.
    const int server = install.start_record()["pid"].get<int>();
    // A missing file reads as 0, and the assertion below then stops the test before any signal is
    // sent.
    const int helper = std::stoi(test_support::read_file(child_pid_file).value_or("0"));
    ASSERT_GT(helper, 0);
    ::kill(static_cast<pid_t>(tool.value()->pid()), number);
    const auto ended = tool.value()->wait();
    // The tool has to die of the signal itself; catching it and exiting with an ordinary code
    // would not pass.
    EXPECT_EQ(ended.signal, number);
    EXPECT_TRUE(accounts_test::wait_until([&] { return accounts_test::process_ended(server) && accounts_test::process_ended(helper); },
                                          std::chrono::seconds(5)))
        << "signal " << number;
  }
}

}  // namespace
