#pragma once
// The agent's Codex account: sign-in (browser or device-code flow), sign-out and status, each
// through a fresh app-server child, and the text that describes an account.

#include <chrono>
#include <functional>
#include <string>

#include "accounts/app_server.h"
#include "core/json.h"
#include "core/result.h"

namespace accounts {

/// How a sign-in reports its link while it runs: ("url", link) in the browser flow,
/// ("device", verification link + " " + user code) in the device-code flow.
using CodexLoginCallback = std::function<void(const std::string& kind, const std::string& text)>;

/// Everything an account operation needs from outside, with the real values by default.
struct CodexAccountSetup {
  AppServerSetup server;
  std::chrono::milliseconds request_timeout{30'000};   ///< login/start, read, logout
  std::chrono::milliseconds cancel_timeout{5'000};     ///< login/cancel after the deadline
  std::chrono::milliseconds login_deadline{660'000};   ///< wait for the completion notification
  std::chrono::milliseconds poll_interval{250};        ///< between two looks at the notifications
  std::function<core::Status(const std::string&)> open_link;  ///< the browser (open_link_in_browser)
  /// Told of a link that the browser did not take, with the failure text (the account page).
  std::function<void(const std::string& url, const std::string& error)> link_not_opened;
  std::function<void(const std::string&)> print_line;  ///< standard output (print_stdout_line)
};

/// The real setup: the installation of KEL_DIR (or the build-time default), the real browser
/// and standard output.
CodexAccountSetup default_codex_account_setup();

/// Signs the account in and answers "Codex 登录成功 ✓\n" + the summary; any failure text that
/// contains "already in use" becomes oauth_port_busy_text().
core::Result<std::string> codex_account_login(bool device, const CodexLoginCallback& callback,
                                              const CodexAccountSetup& setup);

/// Signs the account out: "已登出 Codex 账号（{status}）", status "ok" when none is reported.
core::Result<std::string> codex_account_logout(const CodexAccountSetup& setup);

/// The summary of the account that "account/read" reports.
core::Result<std::string> codex_account_status(const CodexAccountSetup& setup);

/// "未登录", "已用 OpenAI API Key 登录", "已登录 ChatGPT：{email}\n套餐：{plan}" or
/// "已登录（模式：{type}）" for one "account/read" result.
std::string codex_account_summary(const core::Json& result);

/// How "planType" is shown: Free, Go, Plus, Pro, Pro Lite, Team, Business, another text
/// unchanged, "-" when absent or not a text.
std::string plan_type_label(const core::Json& plan_type);

/// The command-line sign-in's callback: "[codex-account] DEVICE {text}" for kind "device",
/// "[codex-account] URL {text}" for any other, on standard output.
void print_codex_login_progress(const std::string& kind, const std::string& text);

}  // namespace accounts
