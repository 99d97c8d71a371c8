#pragma once
// Which job the command line asks for: one of the console modes, or the desktop application.

#include <string>
#include <vector>

namespace shell {

/// The mode the command line selects.
enum class CliModeKind {
  ListKeys,
  SetKey,
  DeleteKey,
  CodexLogin,
  CodexLogout,
  CodexStatus,
  Desktop,
};

/// The selected mode with what it uses of the arguments.
struct CliMode {
  CliModeKind kind = CliModeKind::Desktop;
  std::string argument;      ///< SetKey: "NAME=value"; DeleteKey: the name
  bool device_code = false;  ///< CodexLogin: "--device" was among the arguments
  bool operator==(const CliMode&) const = default;
};

/// The mode of the arguments after the program's path, by exact, case-sensitive comparison of
/// the first argument; further arguments are ignored except as the modes use them.
CliMode select_cli_mode(const std::vector<std::string>& args);

}  // namespace shell
