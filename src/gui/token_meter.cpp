#include "gui/token_meter.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/data_files.h"
#include "platform/opener.h"
#include "platform/process.h"

namespace gui {

void open_token_meter() {
  namespace fs = std::filesystem;
  // An installed program keeps the meter in its data folder; a build tree beside the checkout.
  const fs::path exe_dir = platform::executable_dir();
  std::vector<fs::path> candidates =
      platform::data_file_candidates(exe_dir, "token-meter", fs::path(PELLMAR_SOURCE_DIR) / ".." / "token-meter");
  if (!exe_dir.empty()) candidates.push_back(exe_dir / "token-meter");

  for (const auto& folder : candidates) {
    std::error_code error;
    const fs::path scanner = folder / "scan.mjs", dashboard = folder / "dashboard.html";
    if (!fs::exists(scanner, error) || !fs::exists(dashboard, error)) continue;

    platform::ProcessSpec scan;
    scan.program = "node";
    scan.args = {scanner.string()};
    scan.stdout_mode = scan.stderr_mode = platform::OutputMode::Discard;
    scan.no_console_window = true;
    (void)platform::start_detached(scan);

    (void)platform::open_url(dashboard.string());
    return;
  }
}

}  // namespace gui
