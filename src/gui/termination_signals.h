#pragma once
// Termination signals (SIGTERM, SIGINT, SIGHUP: a log-out, `kill`, a service manager, Ctrl-C)
// end the application the way its quit item does, so that the exit handler still runs.

#include <QCoreApplication>

namespace gui {

/// Holds SIGTERM, SIGINT and SIGHUP back from now on, on this thread and on the threads it starts,
/// until quit_on_termination_signals takes them: one that comes while the application starts (the
/// agent server already being spawned, no handler yet) waits for the handler instead of ending the
/// process by its default action. Call first, on the thread that will run the event loop.
void hold_termination_signals();

/// From now on signal N quits `app`'s event loop with exit code 128 + N. The signal handler only
/// writes to a pipe that the event loop reads; once one signal is taken, the next one ends the
/// process by its default action. A signal ignored when the process started stays ignored; one
/// held back since hold_termination_signals is taken now. Call once, on the event-loop thread,
/// before the loop runs.
void quit_on_termination_signals(QCoreApplication& app);

}  // namespace gui
