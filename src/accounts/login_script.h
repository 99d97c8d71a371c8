#pragma once
// The ChatGPT login script: run with node and an action, its output read line by line on a
// reader thread, each reported link brought to the user, its last result line the answer.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "platform/process.h"

namespace accounts {

/// The time-out text of every action.
inline constexpr char kLoginScriptTimeoutText[] = "超时：编排层登录未在时限内完成";

/// Receives each link that the script reports (before it is opened in the browser).
using LoginUrlCallback = std::function<void(const std::string& url)>;

/// The script's path: in the installed data folder when it is there, else the one fixed at
/// build time (the one place that knows it).
std::string chatgpt_login_script_path();

/// Everything a run needs from outside, with the real values by default.
struct LoginScriptSetup {
  std::string script_path;                              ///< chatgpt_login_script_path()
  std::chrono::milliseconds login_deadline{720'000};    ///< action "login"
  std::chrono::milliseconds other_deadline{30'000};     ///< any other action
  std::function<void(platform::ProcessSpec&)> add_proxy_env;  ///< the shell's detection when empty
  std::function<core::Status(const std::string&)> open_link;  ///< the browser
  /// Told of a link that the browser did not take, with the failure text (the account page).
  std::function<void(const std::string& url, const std::string& error)> link_not_opened;
  std::function<void(const std::string&)> print_line;   ///< the "[chatgpt-login] " echo
};

/// The real setup: the build-time script, the real browser and standard output.
LoginScriptSetup default_login_script_setup();

/// Runs the script with `action` (and "--no-open" when `no_open`) as the leader of a process
/// group and answers its last "OK " or "ERR " message once its output has ended and it has
/// ended; "找不到登录脚本：{path}", "拉起登录脚本失败：{e}", kNoResultText, or
/// kLoginScriptTimeoutText at the deadline, whatever the script does (its group is then ended).
core::Result<std::string> run_login_script(const std::string& action, bool no_open,
                                           const LoginUrlCallback& callback, const LoginScriptSetup& setup);

/// Body of the reader thread: echoes every line, hands links to `callback` and then to the
/// browser (a link it does not take to `link_not_opened`), and returns the last outcome (kNoResultText when none) when the output ends; after
/// a line that is not UTF-8 it reads the rest to the end without acting on it, and after a line
/// past the limit of a line read too, the outcome then "登录脚本输出的一行超过 16 MiB".
core::Result<std::string> login_script_reader(platform::ChildProcess& child, const LoginUrlCallback& callback,
                                              const LoginScriptSetup& setup);

}  // namespace accounts
