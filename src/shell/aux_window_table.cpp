/*
 * Keeps the auxiliary windows in one table, built once and then only read, and answers lookups
 * from it by label. The backup row is the only one adapted per call, on a copy, once the requested
 * view has been reduced to "log" or "commit". Failure texts take their prefix from the same rows,
 * while the toast's position is computed from the screen rectangle alone.
 */
#include "shell/aux_window_table.h"

#include <cstdio>
#include <limits>

#include "core/shell_log.h"

namespace shell {

namespace {

AuxWindowSpec make_row(std::string label, std::string title, double width, double height,
                       double min_width, double min_height, std::string failure_prefix) {
  AuxWindowSpec row;
  // The page must be built before the label is moved from on the next line.
  row.page = label + ".html?v=1788025298";
  row.label = std::move(label);
  row.title = std::move(title);
  row.width = width;
  row.height = height;
  row.min_width = min_width;
  row.min_height = min_height;
  row.failure_prefix = std::move(failure_prefix);
  return row;
}

std::vector<AuxWindowSpec> make_table() {
  std::vector<AuxWindowSpec> rows;
  rows.push_back(make_row(kAccountLabel, "账号管理 · 鹿灯", 540, 660, 460, 540, "账号窗口创建失败："));
  rows.push_back(make_row(kQuickSayLabel, "随口说 · 小爱播报", 460, 380, 380, 300, "随口说窗口创建失败："));
  AuxWindowSpec toast = make_row(kToastLabel, "操作结果 · 鹿灯", 400, 320, 300, 160, "结果弹窗创建失败：");
  toast.always_on_top = true;
  toast.takes_focus = false;
  toast.focus_on_reopen = false;
  rows.push_back(std::move(toast));
  rows.push_back(make_row(kDiffLabel, "文件对比 · 鹿灯", 1024, 720, 560, 400, "对比窗口创建失败："));
  rows.push_back(make_row(kBackupLabel, "提交代码 · 鹿灯", 680, 720, 520, 420, "备份窗口创建失败："));
  return rows;
}

// Both limits are exact in a double, so the comparisons are too. Without them, casting a value out
// of range would be undefined behaviour.
std::int32_t saturate_i32(double value) {
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  if (value <= low) return std::numeric_limits<std::int32_t>::min();
  if (value >= high) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

}  // namespace

const std::vector<AuxWindowSpec>& aux_window_specs() {
  // Built on the first call, safely even when threads race for it; row pointers stay valid because
  // the table never changes afterwards.
  static const std::vector<AuxWindowSpec> table = make_table();
  return table;
}

const AuxWindowSpec* find_aux_window_spec(std::string_view label) {
  for (const auto& row : aux_window_specs()) {
    if (row.label == label) return &row;
  }
  return nullptr;
}

std::string effective_backup_view(const std::optional<std::string>& view) {
  return view && *view == "log" ? "log" : "commit";
}

AuxWindowSpec backup_window_spec(std::string_view effective_view) {
  // The dereference relies on make_table holding a backup row. The copy keeps the shared row in
  // its commit view.
  AuxWindowSpec row = *find_aux_window_spec(kBackupLabel);
  if (effective_view == "log") {
    row.title = "备份历史 · 鹿灯";
    row.width = 720;
    row.height = 680;
  }
  return row;
}

std::string build_failure_text(std::string_view label, std::string_view error) {
  const AuxWindowSpec* row = find_aux_window_spec(label);
  // An unknown label has no prefix, so the reply is the error alone.
  std::string text = row ? row->failure_prefix : std::string();
  text.append(error);
  return text;
}

void report_build_failure(std::string_view label, const std::string& failure_text) {
  if (label != kAccountLabel) return;
  core::append_log_line(failure_text);
  std::fprintf(stderr, "[desktop-tandrel] %s\n", failure_text.c_str());
  std::fflush(stderr);
}

// A 1920 by 1080 screen at the origin gives (1496, 736). The offsets 424 and 344 are each 24 more
// than the toast row's 400 by 320, so change them together.
std::pair<std::int32_t, std::int32_t> toast_position(std::int64_t left, std::int64_t top,
                                                     std::int64_t width, std::int64_t height) {
  // Integer sums first; only the final narrowing goes through floating point, which clamps
  // instead of wrapping.
  const auto x = static_cast<double>(left + width - 424);
  const auto y = static_cast<double>(top + height - 344);
  return {saturate_i32(x), saturate_i32(y)};
}

}  // namespace shell
