// The composition root: the shell picks the mode; the desktop application is handed in here so
// that nothing below the GUI depends on it.
#include <cstdio>

#include "shell/shell_main.h"

namespace {

int run_desktop(int, char**) {
  std::fputs("[desktop-tandrel] 此版本尚未包含桌面界面，只提供命令行密钥工具\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) { return shell::shell_main(argc, argv, run_desktop); }
