// The composition root: the shell picks the mode; the desktop application is handed in here so
// that nothing below the GUI depends on it.
#include "accounts/accounts_command_table.h"
#include "gui/desktop_app.h"
#include "shell/shell_main.h"

namespace {

int run_desktop(int argc, char** argv) { return gui::run_desktop_app(argc, argv); }

}  // namespace

int main(int argc, char** argv) {
  return shell::shell_main(argc, argv, run_desktop, accounts::codex_console_operations());
}
