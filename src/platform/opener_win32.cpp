#include <windows.h>
#include <shellapi.h>

#include "core/paths.h"
#include "core/wide_text.h"
#include "platform/opener.h"
#include "platform/process.h"

namespace platform {
namespace {

// Explorer gets the target as its one argument and is left alone; a thread of its own waits for
// it so that its handle is released.
core::Status start_explorer(const std::string& target) {
  ProcessSpec spec;
  spec.program = "explorer";
  spec.args = {target};
  spec.stdin_mode = InputMode::Empty;
  spec.stdout_mode = OutputMode::Discard;
  spec.stderr_mode = OutputMode::Discard;
  return start_detached(spec);
}

}  // namespace

// Written with backslashes, no folder can pass for one of explorer's options, which begin with "/".
core::Status open_folder(const std::string& path) {
  return start_explorer(core::path_text(core::utf8_path(path).make_preferred()));
}

// The shell hands the URL to the default browser.
core::Status open_url(const std::string& url) {
  const std::wstring target = core::to_wide(url);
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result > 32) return core::ok_status();
  const DWORD error = ::GetLastError();
  return core::fail(system_error_text(static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_NO_ASSOCIATION)));
}

// When the browser cannot be reached explorer gets the link.
core::Status open_link(const std::string& link) {
  auto opened = open_url(link);
  if (opened.ok() || start_explorer(link).ok()) return core::ok_status();
  return opened;
}

}  // namespace platform
