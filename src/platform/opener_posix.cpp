#include "platform/opener.h"
#include "platform/process.h"

namespace platform {
namespace {

// xdg-open is started with the target as its one argument (never through a shell) and left
// alone; a thread of its own reaps it so that no zombie stays behind.
core::Status open_with_desktop(const std::string& target) {
  ProcessSpec spec;
  spec.program = "xdg-open";
  spec.args = {target};
  spec.stdin_mode = InputMode::Empty;
  spec.stdout_mode = OutputMode::Discard;
  spec.stderr_mode = OutputMode::Discard;
  return start_detached(spec);
}

}  // namespace

core::Status open_folder(const std::string& path) {
  // A folder named like an option ("-x") must reach the opener as a folder.
  return open_with_desktop(path.starts_with('-') ? "./" + path : path);
}

core::Status open_url(const std::string& url) { return open_with_desktop(url); }

core::Status open_link_in_file_manager(const std::string& link) { return open_with_desktop(link); }

}  // namespace platform
