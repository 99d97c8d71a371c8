#include "platform/termination.h"

#include <windows.h>

#include "platform/process.h"

namespace platform {
namespace {

// Runs on a thread of its own; FALSE hands the event on to the default handler, which ends
// the program.
BOOL WINAPI end_children_first(DWORD) {
  end_all_children();
  return FALSE;
}

}  // namespace

void end_children_on_termination() { ::SetConsoleCtrlHandler(end_children_first, TRUE); }

}  // namespace platform
