#include "shell/shell_main.h"

#include <cstdio>

namespace shell {

int shell_main(int, char**) {
  std::fputs("Pellmar: the desktop application is not built yet\n", stderr);
  return 1;
}

}  // namespace shell
