#include "shell/shell_main.h"

namespace shell {

int shell_main(int argc, char** argv, const DesktopEntry& run_desktop) {
  return run_desktop(argc, argv);
}

}  // namespace shell
