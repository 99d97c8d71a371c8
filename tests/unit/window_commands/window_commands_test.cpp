#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "shell/window_commands.h"
#include "support/test_support.h"
#include "unit/window_commands/poisoned_slot.h"
#include "unit/window_commands/recording_window_host.h"

namespace {

using shell::CommandReply;
using Steps = std::vector<std::string>;

// The nine commands over their own slots, with the shell log in a temporary home.
class WindowCommands : public testing::Test {
 protected:
  CommandReply run(const std::string& name, core::Json args = core::Json::object(),
                   shell::WindowHost* host_override = nullptr, bool no_host = false) {
    for (const auto& row : rows_) {
      if (row.name != name) continue;
      shell::CommandContext context;
      context.windows = no_host ? nullptr : (host_override ? host_override : &host);
      return row.run(shell::CommandArgs(name, std::move(args)), context);
    }
    ADD_FAILURE() << "no row " << name;
    return CommandReply::error("no row");
  }
  std::vector<std::string> log() const { return test_support::shell_log_messages(); }

  test_support::TempDir home_;
  test_support::ScopedEnv kel_home_{"KEL_HOME", home_.str()};
  shell::PendingSlots slots;
  testing_support::RecordingWindowHost host;

 private:
  shell::CommandTable rows_ = shell::window_command_rows(slots);
};

void expect_nothing(const CommandReply& reply) {
  EXPECT_EQ(reply.kind, CommandReply::Kind::Nothing) << reply.text;
}

void expect_text(const CommandReply& reply, const std::string& text) {
  EXPECT_EQ(reply.kind, CommandReply::Kind::Text) << reply.text;
  EXPECT_EQ(reply.text, text);
}

void expect_error(const CommandReply& reply, const std::string& text) {
  EXPECT_EQ(reply.kind, CommandReply::Kind::Error);
  EXPECT_EQ(reply.text, text);
}

using window_commands_test::poison;

TEST_F(WindowCommands, TheTableHasTheNineNames) {
  std::vector<std::string> names;
  for (const auto& row : shell::window_command_rows(slots)) names.push_back(row.name);
  EXPECT_EQ(names, (Steps{"notify_full", "toast_take_payload", "toast_close", "open_file_diff",
                          "backup_take_diff_payload", "open_backup", "backup_take_selection",
                          "open_account", "open_quick_say"}));
}

TEST_F(WindowCommands, ToastPayloadIsHandedOutOnceThenNulls) {
  expect_nothing(run("notify_full", {{"title", "备份完成"}, {"body", "line \"1\"\nline 2"}}));
  EXPECT_EQ(host.steps(), (Steps{"build toast 操作结果 · 鹿灯 400x320"}));
  expect_text(run("toast_take_payload", {{"unread", 5}}),
              R"({"body":"line \"1\"\nline 2","title":"备份完成"})");
  expect_text(run("toast_take_payload"), R"({"body":null,"title":null})");
}

TEST_F(WindowCommands, NotifyFullOnAnExistingToastOnlyShowsItAndSendsTheEvent) {
  host.open.insert("toast");
  expect_nothing(run("notify_full", {{"title", ""}, {"body", ""}}));
  EXPECT_EQ(host.steps(), (Steps{"show toast", "emit toast://load"}));
  expect_text(run("toast_take_payload"), R"({"body":"","title":""})");

  host.failing["show"] = "gone";  // failures of show are not the caller's concern
  expect_nothing(run("notify_full", {{"title", "t"}, {"body", "b"}}));
}

TEST_F(WindowCommands, ToastCloseHidesAnExistingToastAndKeepsItsPayload) {
  expect_nothing(run("toast_close"));
  EXPECT_EQ(host.steps(), Steps{});
  host.open.insert("toast");
  ASSERT_TRUE(slots.toast_slot.replace({"kept", "b"}));
  host.failing["hide"] = "refused";
  expect_nothing(run("toast_close"));
  EXPECT_EQ(host.steps(), (Steps{"hide toast"}));
  expect_text(run("toast_take_payload"), R"({"body":"b","title":"kept"})");
}

TEST_F(WindowCommands, OpenFileDiffStoresTheRequestUnchangedAndReusesTheWindow) {
  const core::Json request = {{"path", "/w/a"}, {"file", "src/a b.txt"}, {"from", "HEAD~1"}, {"to", "WORKTREE"}};
  expect_nothing(run("open_file_diff", request));
  expect_nothing(run("open_file_diff", {{"path", "/w/b"}, {"file", "x"}, {"from", "abc"}, {"to", "WORKTREE"}}));
  EXPECT_EQ(host.steps(), (Steps{"build diff 文件对比 · 鹿灯 1024x720", "show diff", "unminimize diff",
                                 "focus diff", "emit diff://load"}));
  EXPECT_EQ(log(), (Steps{"open_file_diff: src/a b.txt HEAD~1..WORKTREE", "open_file_diff: x abc..WORKTREE"}));
  // The later open replaced the earlier request; the page sees only the last one.
  expect_text(run("backup_take_diff_payload"), R"({"file":"x","from":"abc","path":"/w/b","to":"WORKTREE"})");
  expect_text(run("backup_take_diff_payload"), R"({"file":null,"from":null,"path":null,"to":null})");

  // A rename's old path travels beside the file, as the page gave it.
  expect_nothing(run("open_file_diff", {{"path", "/w"}, {"file", "new → b.txt"}, {"oldFile", "old a.txt"},
                                        {"from", "abc"}, {"to", "def"}}));
  expect_text(run("backup_take_diff_payload"),
              R"({"file":"new → b.txt","from":"abc","oldFile":"old a.txt","path":"/w","to":"def"})");
}

TEST_F(WindowCommands, OpenBackupKeepsAnEarlierPathAndStoresTheEffectiveView) {
  expect_nothing(run("open_backup", {{"path", "/w/one"}, {"view", "log"}}));
  EXPECT_EQ(host.steps(), (Steps{"build backup 备份历史 · 鹿灯 720x680"}));
  expect_nothing(run("open_backup", core::Json::object()));
  expect_text(run("backup_take_selection"), R"({"path":"/w/one","view":"commit"})");
  expect_text(run("backup_take_selection"), R"({"path":null,"view":null})");

  expect_nothing(run("open_backup", {{"path", nullptr}, {"view", "Log"}}));
  expect_text(run("backup_take_selection"), R"({"path":null,"view":"commit"})");

  // The window existed from the first open on: it is shown as built and told to reload.
  EXPECT_EQ(host.steps(), (Steps{"build backup 备份历史 · 鹿灯 720x680", "show backup", "unminimize backup",
                                 "focus backup", "emit backup://select", "show backup",
                                 "unminimize backup", "focus backup", "emit backup://select"}));
  EXPECT_EQ(log(), (Steps{"command open_backup: path=Some(\"/w/one\") view=Some(\"log\")",
                          "open_backup_window: 进入 view=log",
                          "command open_backup: path=None view=Some(\"commit\")",
                          "command open_backup: path=None view=Some(\"commit\")"}));
}

TEST_F(WindowCommands, OpenBackupLogsTheDebugFormOfItsPath) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "None"},
      {"", "Some(\"\")"},
      {R"(C:\Users\a "b")", R"(Some("C:\\Users\\a \"b\""))"},
      {"工作区\n2", "Some(\"工作区\n2\")"},
  };
  for (const auto& [path, form] : cases) EXPECT_EQ(shell::debug_optional_text(path), form);

  host.open.insert("backup");
  expect_nothing(run("open_backup", {{"path", R"(D:\w "x")"}}));
  EXPECT_EQ(log(), Steps{R"(command open_backup: path=Some("D:\\w \"x\"") view=Some("commit"))"});
}

TEST_F(WindowCommands, BackupBuildTakesTheViewFromItsSlotAndAPoisonedViewBuildsTheCommitView) {
  poison(slots.backup_view_slot);
  expect_nothing(run("open_backup", {{"path", "/w"}, {"view", "log"}}));
  EXPECT_EQ(host.steps(), (Steps{"build backup 提交代码 · 鹿灯 680x720"}));
  expect_error(run("backup_take_selection"), "poisoned lock: another task failed inside");
}

TEST_F(WindowCommands, TakersReplyThePoisonTextAndOpenersStillOpen) {
  poison(slots.toast_slot);
  poison(slots.diff_slot);
  poison(slots.backup_path_slot);
  expect_nothing(run("notify_full", {{"title", "t"}, {"body", "b"}}));
  expect_nothing(run("open_file_diff", {{"path", "p"}, {"file", "f"}, {"from", "a"}, {"to", "b"}}));
  expect_nothing(run("open_backup", {{"path", "/w"}, {"view", "log"}}));
  EXPECT_EQ(host.steps().size(), 3u);
  for (const char* taker : {"toast_take_payload", "backup_take_diff_payload", "backup_take_selection"}) {
    expect_error(run(taker), "poisoned lock: another task failed inside");
  }
  // The view slot is still sound: the failed take above left its content where it was.
  EXPECT_EQ(slots.backup_view_slot.take().value(), "log");
}

TEST_F(WindowCommands, ArgumentErrorsStoreNothingAndTouchNoWindow) {
  expect_error(run("notify_full", {{"title", "t"}}),
               "invalid args `body` for command `notify_full`: command notify_full missing required key body");
  expect_error(run("open_file_diff", {{"path", "p"}, {"file", "f"}, {"from", "a"}, {"to", nullptr}}),
               "invalid args `to` for command `open_file_diff`: invalid type: null, expected a string");
  expect_error(run("open_backup", {{"path", "/w"}, {"view", 1}}),
               "invalid args `view` for command `open_backup`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(host.steps(), Steps{});
  EXPECT_EQ(log(), Steps{});
  expect_text(run("toast_take_payload"), R"({"body":null,"title":null})");
  expect_text(run("backup_take_diff_payload"), R"({"file":null,"from":null,"path":null,"to":null})");
  expect_text(run("backup_take_selection"), R"({"path":null,"view":null})");
}

TEST_F(WindowCommands, ABuildFailureIsTheReplyAndTheStoredDataStays) {
  host.failing["build"] = "结果弹窗创建失败：no screen";
  expect_error(run("notify_full", {{"title", "t"}, {"body", "b"}}), "结果弹窗创建失败：no screen");
  expect_text(run("toast_take_payload"), R"({"body":"b","title":"t"})");
}

TEST_F(WindowCommands, WithoutARunningApplicationOpenersCannotQueueABuild) {
  const std::string refused = "排队主线程失败：no event loop is running";
  expect_error(run("open_account", {}, nullptr, true), refused);
  expect_error(run("open_quick_say", {}, nullptr, true), refused);
  expect_error(run("notify_full", {{"title", "t"}, {"body", "b"}}, nullptr, true), refused);
  expect_nothing(run("toast_close", {}, nullptr, true));
  expect_text(run("toast_take_payload", {}, nullptr, true), R"({"body":"b","title":"t"})");
}

TEST_F(WindowCommands, OpenAccountLogsItsCallAndTheExistingWindowsSteps) {
  expect_nothing(run("open_account"));
  EXPECT_EQ(host.steps(), (Steps{"build account 账号管理 · 鹿灯 540x660"}));

  host.failing["focus"] = R"(no "focus" \ here)";
  host.visible_answer = false;
  expect_nothing(run("open_account"));
  // Shown and focused, asked, logged, and only then restored.
  EXPECT_EQ(host.steps(), (Steps{"build account 账号管理 · 鹿灯 540x660", "show account", "focus account",
                                 "is_visible account", "unminimize account"}));
  EXPECT_EQ(log(), (Steps{"command open_account: 调用", "open_account_window: 进入", "command open_account: 调用",
                          "open_account_window: 进入",
                          R"(open_account_window: 已存在 show=Ok(()) focus=Err("no \"focus\" \\ here") is_visible=false)"}));

  host.failing.clear();
  host.failing["is_visible"] = "unknown";
  host.visible_answer = true;
  expect_nothing(run("open_account"));
  EXPECT_EQ(log().back(), "open_account_window: 已存在 show=Ok(()) focus=Ok(()) is_visible=false");
}

TEST_F(WindowCommands, OpenQuickSayBuildsOnceThenShowsRestoresAndFocuses) {
  expect_nothing(run("open_quick_say"));
  host.failing["show"] = "x";
  expect_nothing(run("open_quick_say"));
  EXPECT_EQ(host.steps(), (Steps{"build quicksay 随口说 · 小爱播报 460x380", "show quicksay",
                                 "unminimize quicksay", "focus quicksay"}));
  EXPECT_EQ(log(), (Steps{"open_quick_say_window: 进入", "open_quick_say_window: 进入"}));
}

TEST(PostWindowJob, TheCallerGetsTheBuildsOneReplyOrTheChannelTexts) {
  // Runs the job on a thread of its own, as the event loop would.
  auto run_elsewhere = [](std::function<void()> job) {
    std::thread(std::move(job)).join();
    return core::ok_status();
  };
  EXPECT_TRUE(shell::post_window_job(run_elsewhere, [] { return core::ok_status(); }).ok());
  EXPECT_EQ(shell::post_window_job(run_elsewhere, [] { return core::Status(core::fail("备份窗口创建失败：x")); })
                .error(),
            "备份窗口创建失败：x");

  auto refuse = [](std::function<void()>) { return core::Status(core::fail("loop has ended")); };
  std::atomic<bool> built = false;
  EXPECT_EQ(shell::post_window_job(refuse, [&] { built = true; return core::ok_status(); }).error(),
            "排队主线程失败：loop has ended");
  EXPECT_FALSE(built);

  // The loop ends with the job still queued: it is destroyed unrun.
  auto drop = [](std::function<void()> job) {
    job = nullptr;
    return core::ok_status();
  };
  EXPECT_EQ(shell::post_window_job(drop, [] { return core::ok_status(); }).error(), "主线程构建结果通道关闭");

  auto throwing = [](std::function<void()> job) {
    try {
      job();
    } catch (const std::runtime_error&) {
    }
    return core::ok_status();
  };
  EXPECT_EQ(shell::post_window_job(throwing, []() -> core::Status { throw std::runtime_error("x"); }).error(),
            "主线程构建结果通道关闭");
}

}  // namespace
