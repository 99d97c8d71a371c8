#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "shell/aux_window_table.h"
#include "support/test_support.h"

namespace {

using shell::AuxWindowSpec;

TEST(AuxWindowTable, EveryWindowHasItsPageTitleAndSizes) {
  struct Row {
    const char* label;
    const char* page;
    const char* title;
    double width, height, min_width, min_height;
  };
  const Row rows[] = {
      {"account", "account.html?v=1788025298", "账号管理 · 鹿灯", 540, 660, 460, 540},
      {"quicksay", "quicksay.html?v=1788025298", "随口说 · 小爱播报", 460, 380, 380, 300},
      {"toast", "toast.html?v=1788025298", "操作结果 · 鹿灯", 400, 320, 300, 160},
      {"diff", "diff.html?v=1788025298", "文件对比 · 鹿灯", 1024, 720, 560, 400},
      {"backup", "backup.html?v=1788025298", "提交代码 · 鹿灯", 680, 720, 520, 420},
  };
  ASSERT_EQ(shell::aux_window_specs().size(), std::size(rows));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const AuxWindowSpec* spec = shell::find_aux_window_spec(row.label);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->page, row.page);
    EXPECT_EQ(spec->title, row.title);
    EXPECT_EQ(spec->width, row.width);
    EXPECT_EQ(spec->height, row.height);
    EXPECT_EQ(spec->min_width, row.min_width);
    EXPECT_EQ(spec->min_height, row.min_height);
    // Only the result window stays on top, never takes the focus and is only shown again.
    const bool toast = std::string(row.label) == "toast";
    EXPECT_EQ(spec->always_on_top, toast);
    EXPECT_EQ(spec->takes_focus, !toast);
    EXPECT_EQ(spec->focus_on_reopen, !toast);
  }
  EXPECT_EQ(shell::find_aux_window_spec("main"), nullptr);
  EXPECT_EQ(shell::find_aux_window_spec("Toast"), nullptr);
}

TEST(BackupView, OnlyTheExactWordLogSelectsTheHistoryView) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"log", "log"},       {"LOG", "commit"}, {"Log", "commit"},  {"", "commit"},
      {std::nullopt, "commit"}, {"commit", "commit"}, {" log", "commit"}, {"log ", "commit"},
  };
  for (const auto& [view, expected] : cases) {
    EXPECT_EQ(shell::effective_backup_view(view), expected) << (view ? "\"" + *view + "\"" : "absent");
  }
}

TEST(BackupView, TitleAndSizeFollowTheView) {
  const AuxWindowSpec log = shell::backup_window_spec("log");
  EXPECT_EQ(log.title, "备份历史 · 鹿灯");
  EXPECT_EQ(log.width, 720);
  EXPECT_EQ(log.height, 680);
  const AuxWindowSpec commit = shell::backup_window_spec("commit");
  EXPECT_EQ(commit.title, "提交代码 · 鹿灯");
  EXPECT_EQ(commit.width, 680);
  EXPECT_EQ(commit.height, 720);
  EXPECT_EQ(log.min_width, 520);
  EXPECT_EQ(log.page, "backup.html?v=1788025298");
}

TEST(BuildFailure, EachWindowNamesItselfBeforeTheShellError) {
  const std::pair<const char*, const char*> cases[] = {
      {"account", "账号窗口创建失败：boom"}, {"quicksay", "随口说窗口创建失败：boom"},
      {"toast", "结果弹窗创建失败：boom"},   {"diff", "对比窗口创建失败：boom"},
      {"backup", "备份窗口创建失败：boom"},
  };
  for (const auto& [label, text] : cases) EXPECT_EQ(shell::build_failure_text(label, "boom"), text);
}

TEST(BuildFailure, OnlyTheAccountWindowsFailureIsLoggedAndWrittenToStandardError) {
  test_support::TempDir home;
  test_support::ScopedEnv kel_home("KEL_HOME", home.str());

  testing::internal::CaptureStderr();
  shell::report_build_failure("diff", "对比窗口创建失败：x");
  shell::report_build_failure("account", "账号窗口创建失败：no display");
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(err, "[desktop-tandrel] 账号窗口创建失败：no display\n");
  EXPECT_EQ(test_support::shell_log_messages(),
            std::vector<std::string>{"账号窗口创建失败：no display"});
}

TEST(ToastPosition, LowerRightOfThePrimaryScreenInPhysicalPixels) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::int64_t left, top, width, height;
    std::int32_t x, y;
  };
  const Case cases[] = {
      {0, 0, 1920, 1080, 1496, 736},
      {0, 0, 2560, 1440, 2136, 1096},
      {-1920, 100, 1920, 1080, -424, 836},          // a primary screen left of the origin
      {0, 0, 100, 100, -324, -244},                 // smaller than the toast: off the top left
      {kMax, kMax, 4294967295LL, 4294967295LL, INT32_MAX, INT32_MAX},  // saturates, no wrap
      {kMin, kMin, 0, 0, INT32_MIN, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << " " << c.width << "x" << c.height);
    EXPECT_EQ(shell::toast_position(c.left, c.top, c.width, c.height), std::make_pair(c.x, c.y));
  }
}

}  // namespace
