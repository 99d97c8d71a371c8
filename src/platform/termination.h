#pragma once
// The command-line tools have no event loop to end them: a termination signal (SIGINT from a
// terminal's Ctrl-C, SIGTERM, SIGHUP; Ctrl-C or a closed console on Windows) ends the children
// they started before it ends them.

namespace platform {

/// From now on the first termination signal ends every child of the program (end_all_children)
/// and then ends the program as that signal does by default. A signal ignored when the program
/// started stays ignored. Call once, before any thread or child is started.
void end_children_on_termination();

}  // namespace platform
