#include "platform/process.h"

#include "platform/live_children.h"

#include <string_view>

namespace platform {
namespace {

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The text with each NUL written as "\0", so that the refusal shows where it stood.
std::string shown_with_nul(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown;
}

// The program's file name: what a user knows it by ("git", not its folder).
std::string program_name(std::string_view program) {
  const auto slash = program.find_last_of("/\\");
  return shown_with_nul(slash == std::string_view::npos ? program : program.substr(slash + 1));
}

}  // namespace

core::Status refuse_nul_in_command_line(const ProcessSpec& spec) {
  if (holds_nul(spec.program)) {
    return core::fail("参数包含空字符（NUL），无法传给 " + program_name(spec.program) + "：" + shown_with_nul(spec.program));
  }
  for (const auto& arg : spec.args) {
    if (holds_nul(arg)) {
      return core::fail("参数包含空字符（NUL），无法传给 " + program_name(spec.program) + "：" + shown_with_nul(arg));
    }
  }
  if (holds_nul(spec.working_dir)) {
    return core::fail("工作目录包含空字符（NUL），无法在其中运行 " + program_name(spec.program) + "：" +
                      shown_with_nul(spec.working_dir));
  }
  return core::ok_status();
}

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
  auto child = spawn_unlisted_process(spec);
  if (!child.ok()) return child.failure();
  std::thread([owned = std::move(child.value())] { owned->wait(); }).detach();
  return core::ok_status();
}

}  // namespace platform
