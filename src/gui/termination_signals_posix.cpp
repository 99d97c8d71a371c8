#include "gui/termination_signals.h"

#include <cerrno>
#include <csignal>

#include <pthread.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace gui {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the pipe the handler writes the signal number to.
int signal_pipe_write_end = -1;

// Only async-signal-safe work here: one byte to the pipe, errno left as it was.
extern "C" void on_termination_signal(int number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  (void)!::write(signal_pipe_write_end, &byte, 1);
  errno = saved;
}

// A signal that the application was started with ignored (SIGHUP under nohup, SIGINT for a
// background job of a script) stays ignored.
void set_handler(void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) {
    struct sigaction current = {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(number, &action, nullptr);
  }
}

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : kSignals) sigaddset(&set, number);
  return set;
}

}  // namespace

// Threads started while the signals are held keep them blocked, so the kernel hands a signal to
// the event-loop thread once it unblocks them; children start with an empty mask of their own.
void hold_termination_signals() {
  const sigset_t set = termination_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void quit_on_termination_signals(QCoreApplication& app) {
  const sigset_t set = termination_set();
  int ends[2];
  // Close-on-exec: the children the application starts must not hold the pipe. Without one the
  // signals keep their default actions.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return;
  }
  signal_pipe_write_end = ends[1];
  auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier, read_end = ends[0]] {
    unsigned char byte = 0;
    if (::read(read_end, &byte, 1) != 1) return;
    notifier->setEnabled(false);
    // A second signal while the exit runs (a stuck shutdown) ends the process at once.
    set_handler(SIG_DFL);
    app.exit(128 + byte);
  });
  set_handler(on_termination_signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace gui
