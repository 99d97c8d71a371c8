#pragma once
// The process entry: command-line modes first, else the desktop application.

namespace shell {

/// Runs the mode that the command line selects and returns the process exit code.
int shell_main(int argc, char** argv);

}  // namespace shell
