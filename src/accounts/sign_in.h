#pragma once
// What the Codex and ChatGPT sign-ins share: one sign-in at a time, the text for a busy
// callback port, and how a sign-in link reaches the user (clipboard, account page, browser).

#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace shell {
class AppHandle;
}

namespace accounts {

/// The refusal of a second sign-in while one runs.
inline constexpr char kLoginBusyText[] = "已有登录流程在进行中，请先完成或稍后再试。";

/// The failure text that replaces a sign-in error about the busy local callback port; it names
/// this system's way to end a helper left over from an earlier run.
std::string oauth_port_busy_text();

/// The event that carries a sign-in link to the pages.
inline constexpr char kAuthUrlEvent[] = "account://auth-url";

/// Runs `sign_in` unless another sign-in runs (then fails at once with kLoginBusyText); the
/// process-wide flag is set by atomic exchange and cleared when `sign_in` has returned.
core::Result<std::string> run_exclusive_sign_in(const std::function<core::Result<std::string>()>& sign_in);

/// Puts the link on the clipboard, then sends "account://auth-url" {"url"} to every window.
/// Does nothing without an application; failures are ignored.
void hand_off_auth_url(shell::AppHandle* app, const std::string& url);

/// Opens the link in the default browser, or in the file manager when the browser cannot be
/// reached; failures are ignored.
void open_link_in_browser(const std::string& url);

/// Writes one line and a line feed to standard output and flushes it.
void print_stdout_line(const std::string& line);

}  // namespace accounts
