/*
 * Checks how the arguments choose between the desktop and a command-line mode, and what the codex
 * modes print and return. The first test calls the selection alone; the others go through
 * run_main, which runs the whole entry function with a recording desktop entry and captures both
 * output streams. The codex operations are passed in as callbacks, so their outcomes can be set by
 * the test.
 */
#include "shell/cli_mode.h"

#include <gtest/gtest.h>

#include "shell/shell_main.h"

namespace {

using shell::CliMode;
using shell::CliModeKind;

// The first argument alone picks the mode and must match exactly, case and blanks included;
// --set-key and --del-key also need a second argument, which may be empty. --device counts
// anywhere after --codex-login, so "x --device y" behind it still gives true.
TEST(SelectCliMode, FollowsTheModeTable) {
  struct Case {
    std::vector<std::string> args;
    CliMode expected;
  } cases[] = {
      {{}, {CliModeKind::Desktop, "", false}},
      {{"--list-keys"}, {CliModeKind::ListKeys, "", false}},
      {{"--list-keys", "--set-key", "A=b"}, {CliModeKind::ListKeys, "", false}},
      {{"--set-key", "ZHIPU_API_KEY=v"}, {CliModeKind::SetKey, "ZHIPU_API_KEY=v", false}},
      {{"--set-key", "", "ignored"}, {CliModeKind::SetKey, "", false}},
      {{"--del-key", "MIMO_API_KEY", "x"}, {CliModeKind::DeleteKey, "MIMO_API_KEY", false}},
      {{"--set-key"}, {CliModeKind::Desktop, "", false}},
      {{"--del-key"}, {CliModeKind::Desktop, "", false}},
      {{"--codex-login"}, {CliModeKind::CodexLogin, "", false}},
      {{"--codex-login", "x", "--device", "y"}, {CliModeKind::CodexLogin, "", true}},
      {{"--codex-login", "--Device"}, {CliModeKind::CodexLogin, "", false}},
      {{"--device", "--codex-login"}, {CliModeKind::Desktop, "", false}},
      {{"--codex-logout", "--device"}, {CliModeKind::CodexLogout, "", false}},
      {{"--codex-status"}, {CliModeKind::CodexStatus, "", false}},
      {{"--LIST-KEYS"}, {CliModeKind::Desktop, "", false}},
      {{"-list-keys"}, {CliModeKind::Desktop, "", false}},
      {{"--list-keys "}, {CliModeKind::Desktop, "", false}},
      {{"--set-key=A=b"}, {CliModeKind::Desktop, "", false}},
      {{"x", "--list-keys"}, {CliModeKind::Desktop, "", false}},
  };
  for (const auto& c : cases) {
    // The brackets make an empty argument or a trailing blank visible in a failure message.
    std::string shown;
    for (const auto& arg : c.args) shown += "[" + arg + "]";
    EXPECT_EQ(shell::select_cli_mode(c.args), c.expected) << shown;
  }
}

// Runs shell_main on the arguments with a desktop entry that only records its call.
struct MainRun {
  int exit_code = -1;
  bool desktop_started = false;
  std::string out;
  std::string err;
};

MainRun run_main(std::vector<std::string> args, const shell::CodexOperations& codex = {}) {
  args.insert(args.begin(), "Pellmar");
  // The pointers refer into the strings of args, so they are taken after the insert, which can
  // move them. The closing null matches what main receives and is left out of argc.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  MainRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.exit_code = shell::shell_main(static_cast<int>(args.size()), argv.data(),
                                    [&run](int argc, char**) {
                                      run.desktop_started = argc >= 1;
                                      // A value that the codex modes tested here do not return, so
                                      // an exit code of 7 shows that the desktop's own result was
                                      // passed on.
                                      return 7;
                                    },
                                    codex);
  // Fetching the text also ends the capture, which has to happen before the next run_main can
  // start one.
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

TEST(ShellMain, HandsEverythingElseToTheDesktop) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--set-key"}, {"--del-key"}, {"--device", "--codex-login"}, {"--Set-Key", "A=b"}}) {
    const MainRun run = run_main(args);
    EXPECT_TRUE(run.desktop_started);
    EXPECT_EQ(run.exit_code, 7);
    EXPECT_EQ(run.out + run.err, "");
  }
}

TEST(ShellMain, CodexModesPrintTheOperationsOutcome) {
  bool device_seen = false;
  shell::CodexOperations codex;
  codex.login = [&device_seen](bool device) -> core::Result<std::string> {
    device_seen = device;
    return std::string("已登录");
  };
  // A failed operation's text goes to the error stream behind the mode's prefix, with exit code 1
  // and nothing on the output stream.
  codex.logout = []() -> core::Result<std::string> { return core::fail("没有会话"); };
  codex.status = []() -> core::Result<std::string> { return std::string("未登录"); };

  MainRun login = run_main({"--codex-login", "--device"}, codex);
  EXPECT_TRUE(device_seen);
  EXPECT_EQ(login.out, "已登录\n");
  EXPECT_EQ(login.exit_code, 0);

  MainRun logout = run_main({"--codex-logout"}, codex);
  EXPECT_EQ(logout.out, "");
  EXPECT_EQ(logout.err, "登出失败：没有会话\n");
  EXPECT_EQ(logout.exit_code, 1);

  MainRun status = run_main({"--codex-status"}, codex);
  EXPECT_EQ(status.out, "未登录\n");
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_FALSE(login.desktop_started || logout.desktop_started || status.desktop_started);
}

TEST(ShellMain, CodexModesWithoutAnAccountFailWithTheirPrefix) {
  struct Case {
    const char* mode;
    const char* prefix;
  } cases[] = {
      {"--codex-login", "登录失败："}, {"--codex-logout", "登出失败："}, {"--codex-status", "查询失败："}};
  for (const auto& c : cases) {
    // No operations are passed, so run_main uses its default-constructed set, and each mode has to
    // report an error instead of starting the desktop.
    const MainRun run = run_main({c.mode});
    EXPECT_FALSE(run.desktop_started);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    // A search backwards from position 0 can match only at the start, so 0 means that the line
    // begins with the prefix.
    EXPECT_EQ(run.err.rfind(c.prefix, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // exactly one line
  }
}

}  // namespace
