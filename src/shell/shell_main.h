#pragma once
// The process entry: command-line modes first, else the desktop application.

#include <functional>

namespace shell {

/// Starts the desktop application and returns the process exit code when its loop ends.
using DesktopEntry = std::function<int(int argc, char** argv)>;

/// Runs the mode that the command line selects and returns the process exit code; for the
/// desktop application it hands over to `run_desktop`.
int shell_main(int argc, char** argv, const DesktopEntry& run_desktop);

}  // namespace shell
