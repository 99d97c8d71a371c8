/*
 * Chooses between a console mode and the desktop application from the command line. A console mode
 * runs its operation, prints the report and returns the report's exit code without starting the
 * desktop. Codex outcomes are turned into a ConsoleReport, so they share print_report with the key
 * tools.
 */
#include "shell/shell_main.h"

#include <vector>

#include "platform/standard_streams.h"
#include "platform/termination.h"
#include "shell/cli_mode.h"
#include "shell/key_tools.h"

namespace shell {
namespace {

constexpr const char* kNoCodexAccount = "此版本未包含 Codex 账号功能";

ConsoleReport codex_report(const std::function<core::Result<std::string>()>& operation,
                           const std::string& failure_prefix) {
  // An absent operation fails here, before termination handling is set up.
  if (!operation) return ConsoleReport{{}, {failure_prefix + kNoCodexAccount}, 1};
  // The Codex tools run the app-server as a child: a Ctrl-C or a kill ends it too.
  platform::end_children_on_termination();
  auto outcome = operation();
  if (!outcome) return ConsoleReport{{}, {failure_prefix + outcome.error()}, 1};
  return ConsoleReport{{std::move(*outcome)}, {}, 0};
}

}  // namespace

int shell_main(int argc, char** argv, const DesktopEntry& run_desktop) {
  return shell_main(argc, argv, run_desktop, CodexOperations{});
}

int shell_main(int argc, char** argv, const DesktopEntry& run_desktop,
               const CodexOperations& codex) {
  platform::use_binary_standard_streams();
  std::vector<std::string> args;
  // Starts at 1 to skip the program name.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const CliMode mode = select_cli_mode(args);
  switch (mode.kind) {
    case CliModeKind::ListKeys: return print_report(list_keys());
    case CliModeKind::SetKey: return print_report(set_key(mode.argument));
    case CliModeKind::DeleteKey: return print_report(delete_key(mode.argument));
    case CliModeKind::CodexLogin: {
      std::function<core::Result<std::string>()> login;
      // Wrapped only when present: a lambda around an empty function would itself count as
      // non-empty, pass the check in codex_report and throw std::bad_function_call when run.
      if (codex.login) login = [&] { return codex.login(mode.device_code); };
      return print_report(codex_report(login, "登录失败："));
    }
    case CliModeKind::CodexLogout: return print_report(codex_report(codex.logout, "登出失败："));
    case CliModeKind::CodexStatus: return print_report(codex_report(codex.status, "查询失败："));
    case CliModeKind::Desktop: break;
  }
  return run_desktop(argc, argv);
}

}  // namespace shell
