#pragma once
// The one table of commands that the application and the command driver dispatch from.

#include "shell/command.h"

namespace shell {

/// Every command of every feature module that has landed, joined into one table.
CommandTable build_command_table();

}  // namespace shell
