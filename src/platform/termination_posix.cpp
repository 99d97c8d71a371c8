#include "platform/termination.h"

#include <csignal>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include "platform/process.h"

namespace platform {

// The signals are blocked in every thread and taken by one thread of their own, where ending
// the children (locks, system calls) is safe, unlike in a signal handler.
void end_children_on_termination() {
  sigset_t set;
  sigemptyset(&set);
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current = {};
    if (::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, number);
  }
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int number = 0;
    while (::sigwait(&set, &number) != 0) {
    }
    end_all_children();
    // Sent again with its default action and unblocked here: the program ends as by the signal.
    ::signal(number, SIG_DFL);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::kill(::getpid(), number);
  }).detach();
}

}  // namespace platform
