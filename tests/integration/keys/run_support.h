#pragma once
// Runs the built program as a child process and collects what it prints.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keys_test {

/// What one run of the program printed and how it ended.
struct ProgramRun {
  int exit_code = -1;   ///< -1 when ended by a signal or killed at the time-out
  int signal = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
};

/// An environment change for the child: a value sets the variable, none removes it.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

/// True when the tests run on a credential store of their own: the private D-Bus session of
/// tests/tools/private-session.sh on Linux, the fresh wine prefix of tools/test-windows.sh on
/// Windows (both set PELLMAR_PRIVATE_SESSION=1).
bool in_private_credential_store();

/// Runs `program` (looked up on the search path when it holds no "/") with `args` and the
/// parent's environment changed by `env`, with `input` on its standard input; kills the child
/// when it runs longer than `limit`.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<EnvChange>& env = {},
                       std::chrono::milliseconds limit = std::chrono::seconds(60),
                       const std::string& input = "");

}  // namespace keys_test
