#pragma once
// The process entry: command-line modes first, else the desktop application.

#include <functional>
#include <string>

#include "core/result.h"

namespace shell {

/// Starts the desktop application and returns the process exit code when its loop ends.
using DesktopEntry = std::function<int(int argc, char** argv)>;

/// The Codex account operations behind the console modes; each gives a success text or a
/// failure text. An empty function means the build has no Codex account.
struct CodexOperations {
  /// Signs in (device-code flow when the flag is set), printing its own progress.
  std::function<core::Result<std::string>(bool device_code)> login;
  std::function<core::Result<std::string>()> logout;
  std::function<core::Result<std::string>()> status;
};

/// Runs the mode that the command line selects and returns the process exit code; for the
/// desktop application it hands over to `run_desktop`.
int shell_main(int argc, char** argv, const DesktopEntry& run_desktop);

/// As above, with the Codex account operations for the "--codex-*" modes.
int shell_main(int argc, char** argv, const DesktopEntry& run_desktop,
               const CodexOperations& codex);

}  // namespace shell
