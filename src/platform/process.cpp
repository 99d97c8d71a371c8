#include "platform/process.h"

namespace platform {

// Built on the child's own line reads alone, so it is the same on every system.
std::thread start_line_reader(ChildProcess& child, ChildStream stream,
                              std::function<void(std::string line)> on_line,
                              std::function<void()> on_end) {
  return std::thread([&child, stream, on_line = std::move(on_line), on_end = std::move(on_end)] {
    while (true) {
      auto line = stream == ChildStream::Stdout ? child.read_stdout_line() : child.read_stderr_line();
      if (!line) break;
      if (!line->ok()) continue;
      std::string& text = line->value();
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (on_line) on_line(std::move(text));
    }
    if (on_end) on_end();
  });
}

core::Status start_detached(const ProcessSpec& spec) {
  auto child = spawn_process(spec);
  if (!child.ok()) return child.failure();
  std::thread([owned = std::move(child.value())] { owned->wait(); }).detach();
  return core::ok_status();
}

}  // namespace platform
