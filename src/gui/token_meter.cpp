/*
 * Walks the candidate folders in order and takes the first that holds both the scanner and the
 * dashboard page. There it starts the scanner detached and opens the page without waiting for the
 * scan to finish. That folder decides the result: a failed launch is returned as an error, and no
 * later folder is tried.
 */
#include "gui/token_meter.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/paths.h"
#include "platform/data_files.h"
#include "platform/opener.h"
#include "platform/process.h"

namespace gui {

core::Status open_token_meter() {
  namespace fs = std::filesystem;
  // An installed program keeps the meter in its data folder; a build tree beside the checkout.
  const fs::path exe_dir = platform::executable_dir();
  std::vector<fs::path> candidates =
      platform::data_file_candidates(exe_dir, "token-meter", fs::path(PELLMAR_SOURCE_DIR) / ".." / "token-meter");
  // An empty directory would turn this into a relative path, resolved against the working
  // directory.
  if (!exe_dir.empty()) candidates.push_back(exe_dir / "token-meter");

  std::string looked_at;
  for (const auto& folder : candidates) {
    std::error_code error;
    const fs::path scanner = folder / "scan.mjs", dashboard = folder / "dashboard.html";
    // Noted before the test, so the final error names the rejected folders too.
    looked_at += (looked_at.empty() ? "" : "、") + core::path_text(folder.lexically_normal());
    // With an error code passed, a folder that cannot be read counts as lacking the file instead
    // of throwing.
    if (!fs::exists(scanner, error) || !fs::exists(dashboard, error)) continue;

    platform::ProcessSpec scan;
    scan.program = "node";
    scan.args = {scanner.string()};
    scan.stdout_mode = scan.stderr_mode = platform::OutputMode::Discard;
    scan.no_console_window = true;
    std::string failures;
    if (auto started = platform::start_detached(scan); !started.ok()) {
      failures = "无法启动 node（用量扫描）：" + started.error();
    }
    if (auto opened = platform::open_url(dashboard.string()); !opened.ok()) {
      failures += (failures.empty() ? "" : "\n") + ("无法打开看板页面：" + opened.error());
    }
    if (!failures.empty()) return core::fail(failures);
    return core::ok_status();
  }
  return core::fail("没有安装用量成本看板：未找到同时含 scan.mjs 与 dashboard.html 的 token-meter 文件夹（已查找：" +
                    looked_at + "）");
}

}  // namespace gui
