#pragma once
// The one table of commands that the application and the command driver dispatch from. It sits
// above the feature modules: only here (and in the GUI above) are they all known.

#include "shell/command.h"

namespace app {

/// Every command of every feature module that has landed, joined into one table.
shell::CommandTable build_command_table();

}  // namespace app
