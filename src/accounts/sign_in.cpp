/*
 * Lets one sign-in at a time run in the process and brings its link to the user by clipboard, page
 * event and browser. A link that the browser does not take goes to a callback with the failure
 * text. The one state shared between threads is the flag that marks a running sign-in.
 */
#include "accounts/sign_in.h"

#include <atomic>
#include <cstdio>

#include "core/json.h"
#include "platform/opener.h"
#include "platform/system_names.h"
#include "shell/app_handle.h"

namespace accounts {
namespace {

std::atomic<bool> login_in_progress{false};

// Clears the flag however the sign-in ends, an exception included.
struct ClearOnExit {
  ~ClearOnExit() { login_in_progress.store(false); }
};

}  // namespace

std::string oauth_port_busy_text() {
  return "OAuth 回调端口被占用：可能有另一个登录流程正在进行或残留。\n"
         "请等它结束（约 1 分钟自动超时），或" +
         platform::leftover_sign_in_advice() + "后重试。";
}

core::Result<std::string> run_exclusive_sign_in(const std::function<core::Result<std::string>()>& sign_in) {
  // The exchange tests and sets in one step, so of two threads arriving together just one reads
  // false and goes on.
  if (login_in_progress.exchange(true)) return core::fail(kLoginBusyText);
  // Made only after the flag was won; made earlier, a refused call would clear the flag of the
  // sign-in that still runs.
  ClearOnExit clear;
  return sign_in();
}

void hand_off_auth_url(shell::AppHandle* app, const std::string& url) {
  if (app == nullptr) return;
  app->set_clipboard_text(url);
  app->emit_event(kAuthUrlEvent, core::Json{{"url", url}}, "");
}

core::Status open_link_in_browser(const std::string& url) { return platform::open_link(url); }

void report_unopened_link(shell::AppHandle* app, const std::string& card, const std::string& url,
                          const std::string& error) {
  if (app == nullptr) return;
  app->emit_event(kAuthUrlEvent, core::Json{{"card", card}, {"openError", error}, {"url", url}}, "");
}

core::Status open_sign_in_link(const std::string& link, const std::function<core::Status(const std::string&)>& open,
                               const std::function<void(const std::string&, const std::string&)>& not_opened) {
  // Without an opener nothing is tried, and that counts as success, so `not_opened` stays
  // uncalled.
  if (!open) return core::ok_status();
  // The outcome of the sign-in never depends on the browser; only the user is told.
  core::Status opened = open(link);
  if (!opened.ok() && not_opened) not_opened(link, opened.error());
  return opened;
}

void print_stdout_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace accounts
