/*
 * Picks the mode from the first argument alone; whatever matches no branch falls through to the
 * default CliMode, the desktop.
 */
#include "shell/cli_mode.h"

#include <algorithm>

namespace shell {

CliMode select_cli_mode(const std::vector<std::string>& args) {
  if (args.empty()) return {};
  const std::string& first = args[0];
  // Without a second argument, "--set-key" and "--del-key" match nothing and select the desktop.
  const bool has_second = args.size() >= 2;
  if (first == "--list-keys") return {CliModeKind::ListKeys, {}, false};
  if (first == "--set-key" && has_second) return {CliModeKind::SetKey, args[1], false};
  if (first == "--del-key" && has_second) return {CliModeKind::DeleteKey, args[1], false};
  if (first == "--codex-login") {
    // The search skips the mode itself and accepts "--device" at any later position.
    const bool device = std::find(args.begin() + 1, args.end(), "--device") != args.end();
    return {CliModeKind::CodexLogin, {}, device};
  }
  if (first == "--codex-logout") return {CliModeKind::CodexLogout, {}, false};
  if (first == "--codex-status") return {CliModeKind::CodexStatus, {}, false};
  return {};
}

}  // namespace shell
