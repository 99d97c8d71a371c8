#pragma once
// The desktop application: context, Qt application, start-up hook, event loop and exit.

namespace gui {

/// Runs the desktop application until the tray's quit item ends it; returns the exit code.
int run_desktop_app(int argc, char** argv);

}  // namespace gui
