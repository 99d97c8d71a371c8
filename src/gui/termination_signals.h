#pragma once
// Termination signals (SIGTERM, SIGINT, SIGHUP: a log-out, `kill`, a service manager, Ctrl-C)
// end the application the way its quit item does, so that the exit handler still runs.

#include <QCoreApplication>

namespace gui {

/// From now on signal N quits `app`'s event loop with exit code 128 + N. The signal handler only
/// writes to a pipe that the event loop reads; once one signal is taken, the next one ends the
/// process by its default action. A signal ignored when the process started stays ignored. Call
/// once, on the event-loop thread, before the loop runs.
void quit_on_termination_signals(QCoreApplication& app);

}  // namespace gui
