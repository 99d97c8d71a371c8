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
/// reached; the browser's failure text when neither takes it (the sign-in goes on either way).
core::Status open_link_in_browser(const std::string& url);

/// Tells the pages at once that the browser did not take a sign-in's link: "account://auth-url"
/// again, {"card", "openError", "url"}, `card` naming the account card that asked ("codex" or
/// "chatgpt") and `error` the opener's failure text, so that the page says so and shows the link
/// beside that card. Does nothing without an application.
void report_unopened_link(shell::AppHandle* app, const std::string& card, const std::string& url,
                          const std::string& error);

/// Hands a sign-in's link to the browser and, when the browser did not take it, to `not_opened`
/// with the failure text; the outcome of opening it.
core::Status open_sign_in_link(const std::string& link, const std::function<core::Status(const std::string&)>& open,
                               const std::function<void(const std::string&, const std::string&)>& not_opened);

/// Writes one line and a line feed to standard output and flushes it.
void print_stdout_line(const std::string& line);

}  // namespace accounts
