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
  if (login_in_progress.exchange(true)) return core::fail(kLoginBusyText);
  ClearOnExit clear;
  return sign_in();
}

void hand_off_auth_url(shell::AppHandle* app, const std::string& url) {
  if (app == nullptr) return;
  app->set_clipboard_text(url);
  app->emit_event(kAuthUrlEvent, core::Json{{"url", url}}, "");
}

void open_link_in_browser(const std::string& url) {
  // When the browser cannot be reached the file manager gets the link; the outcome of the sign-in
  // never depends on either.
  if (!platform::open_url(url).ok()) (void)platform::open_link_in_file_manager(url);
}

void print_stdout_line(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace accounts
