#pragma once
// The accounts module's rows of the command table, and the Codex operations of the console.

#include "shell/command.h"
#include "shell/shell_main.h"

namespace accounts {

/// Every account, speaker and profile setting command as {name, function} rows.
shell::CommandTable accounts_command_rows();

/// The Codex sign-in, sign-out and status of the "--codex-*" console modes; the sign-in prints
/// its progress lines on standard output.
shell::CodexOperations codex_console_operations();

}  // namespace accounts
