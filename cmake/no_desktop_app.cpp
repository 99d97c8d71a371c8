// The desktop entry of a build without the Qt application (the sanitizer trees): the
// command-line modes work as in the full program; starting the desktop fails with a message.
#include <cstdio>

#include "gui/desktop_app.h"

namespace gui {

int run_desktop_app(int, char**) {
  std::fputs("Pellmar: this build has no desktop application\n", stderr);
  return 1;
}

}  // namespace gui
