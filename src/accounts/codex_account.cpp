/*
 * Signs in to, signs out of and reads the Codex account, each through an app-server child that
 * lives only for that one operation. A sign-in asks for a link, passes it on and opens it, polls
 * for the completion notification and then reads the account for the closing text. All of this
 * blocks the calling thread, while the app-server's reader thread collects the notifications.
 * Failures are returned as texts for the user.
 */
#include "accounts/codex_account.h"

#include <thread>

#include "accounts/sign_in.h"

namespace accounts {
namespace {

using Clock = std::chrono::steady_clock;

// The one notification that an account operation takes: the end of a sign-in.
constexpr char kLoginCompleted[] = "account/login/completed";

// A text member of an object, empty when absent or not a text.
std::string text_member(const core::Json& object, const char* key) {
  // In sign_in this is called only after has_text_member has shown that the result is an object.
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The value at params.<key> of a notification, null when any step is missing.
core::Json params_member(const core::Json& message, const char* key) {
  // A malformed notification gives null here instead of an error, and the wait below then treats
  // it as a failed sign-in without a known reason.
  const auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return nullptr;
  const auto found = params->find(key);
  return found == params->end() ? core::Json(nullptr) : *found;
}

// The object test comes first so that callers may index the value with the same key once this
// returns true.
bool has_text_member(const core::Json& value, const char* key) {
  if (!value.is_object()) return false;
  const auto found = value.find(key);
  return found != value.end() && found->is_string();
}

// Waits for the completion notification until the deadline; cancels the sign-in past it.
core::Result<core::Unit> wait_for_login_completion(AppServer& server, const std::string& login_id,
                                                   const CodexAccountSetup& setup) {
  // Measured on the steady clock, so a change of the system time neither shortens nor extends the
  // wait.
  const auto deadline = Clock::now() + setup.login_deadline;
  while (true) {
    // Looked at before the deadline, so a completion that arrived during the last sleep still
    // counts.
    if (auto completed = server.take_notification(kLoginCompleted)) {
      const core::Json success = params_member(*completed, "success");
      // Only a boolean true is success. A missing member, false or the text "true" all lead to the
      // failure below.
      if (success.is_boolean() && success.get<bool>()) return core::Unit{};
      const core::Json reason = params_member(*completed, "error");
      return core::fail("登录失败：" + (reason.is_string() ? reason.get<std::string>() : std::string("未知错误")));
    }
    // The cancel request is a last courtesy to the app-server: its outcome is ignored and the
    // timeout is reported either way.
    if (Clock::now() >= deadline) {
      (void)server.request("account/login/cancel", {{"loginId", login_id}}, setup.cancel_timeout);
      return core::fail("登录超时（10 分钟未完成授权）");
    }
    // No lock is held while sleeping, so the reader can add the notification meanwhile. The
    // deadline may be overrun by about one interval.
    std::this_thread::sleep_for(setup.poll_interval);
  }
}

core::Result<std::string> sign_in(AppServer& server, bool device, const CodexLoginCallback& callback,
                                  const CodexAccountSetup& setup) {
  const core::Json params = {{"type", device ? "chatgptDeviceCode" : "chatgpt"}};
  auto started = server.request("account/login/start", params, setup.request_timeout);
  if (!started.ok()) return started.failure();
  const core::Json& result = started.value();
  // The two kinds of sign-in return their link under different names. Without the link the sign-in
  // ends here, before the callback or the browser is involved.
  const std::string link_key = device ? "verificationUrl" : "authUrl";
  if (!has_text_member(result, link_key.c_str())) {
    return core::fail(device ? "设备码响应缺少 verificationUrl" : "登录响应缺少 authUrl");
  }
  const std::string link = result[link_key].get<std::string>();
  // Unlike the link, a missing loginId or userCode does not stop the sign-in; it only leaves an
  // empty text in the messages and in the cancel request.
  const std::string login_id = text_member(result, "loginId");
  const std::string user_code = text_member(result, "userCode");
  // The callback has the link before the browser is tried, so the user can still be shown it if
  // opening fails. For a device the text is the link, a space and the code.
  if (callback) callback(device ? "device" : "url", device ? link + " " + user_code : link);
  // A browser that does not open is reported but does not end the sign-in, since the link can be
  // opened by hand; the wait goes on in both cases.
  const core::Status opened = open_sign_in_link(link, setup.open_link, setup.link_not_opened);
  if (setup.print_line) {
    if (!opened.ok()) {
      setup.print_line("[codex-account] 无法打开浏览器：" + opened.error() + "；请在浏览器中手动打开上面的链接");
    }
    if (device) {
      setup.print_line("[codex-account] 设备码登录：打开 " + link + " 并输入 " + user_code);
    } else {
      setup.print_line(std::string("[codex-account] ") + (opened.ok() ? "已打开浏览器" : "") + "等待授权（loginId=" +
                       login_id + "），最长等待 10 分钟…");
    }
  }
  if (auto completed = wait_for_login_completion(server, login_id, setup); !completed.ok()) {
    return completed.failure();
  }
  // The completion only tells that the sign-in worked, so the e-mail and plan for the summary are
  // asked for separately.
  auto account = server.request("account/read", core::Json::object(), setup.request_timeout);
  if (!account.ok()) return account.failure();
  return "Codex 登录成功 ✓\n" + codex_account_summary(account.value());
}

}  // namespace

CodexAccountSetup default_codex_account_setup() {
  CodexAccountSetup setup;
  // link_not_opened is not set here; the commands that belong to a card add it themselves.
  setup.server.install_dir = codex_install_dir();
  setup.open_link = open_link_in_browser;
  setup.print_line = print_stdout_line;
  return setup;
}

core::Result<std::string> codex_account_login(bool device, const CodexLoginCallback& callback,
                                              const CodexAccountSetup& setup) {
  // The inner function gathers the failures of starting and of signing in, so that both pass the
  // one check below. The child has been stopped by then.
  auto outcome = [&]() -> core::Result<std::string> {
    AppServerSetup server_setup = setup.server;
    // The setting goes into a copy and must be made before the spawn, because the reader drops
    // notifications that are not listed. Without it the completion would be lost and each sign-in
    // would wait until the deadline.
    server_setup.kept_notifications = {kLoginCompleted};
    auto server = AppServer::spawn(server_setup);
    if (!server.ok()) return server.failure();
    return sign_in(*server.value(), device, callback, setup);  // the child stops with `server`
  }();
  // A failure that mentions "already in use" is replaced by the text about the busy sign-in port;
  // other failures pass unchanged.
  if (!outcome.ok() && outcome.error().find("already in use") != std::string::npos) {
    return core::fail(oauth_port_busy_text());
  }
  return outcome;
}

core::Result<std::string> codex_account_logout(const CodexAccountSetup& setup) {
  auto server = AppServer::spawn(setup.server);
  if (!server.ok()) return server.failure();
  auto result = server.value()->request("account/logout", core::Json::object(), setup.request_timeout);
  if (!result.ok()) return result.failure();
  // The status is optional in the reply: a missing or non-text one is shown as "ok", as the
  // request itself has succeeded.
  const std::string status = has_text_member(result.value(), "status") ? result.value()["status"].get<std::string>()
                                                                       : std::string("ok");
  return "已登出 Codex 账号（" + status + "）";
}

core::Result<std::string> codex_account_status(const CodexAccountSetup& setup) {
  auto server = AppServer::spawn(setup.server);
  if (!server.ok()) return server.failure();
  auto result = server.value()->request("account/read", core::Json::object(), setup.request_timeout);
  if (!result.ok()) return result.failure();
  return codex_account_summary(result.value());
}

std::string plan_type_label(const core::Json& plan_type) {
  // "prolite" gives "Pro Lite", null or a number gives "-", and a plan that is not in the list is
  // returned as it came.
  if (!plan_type.is_string()) return "-";
  const std::string plan = plan_type.get<std::string>();
  static const std::pair<const char*, const char*> kLabels[] = {
      {"free", "Free"}, {"go", "Go"},         {"plus", "Plus"},         {"pro", "Pro"},
      {"prolite", "Pro Lite"}, {"team", "Team"}, {"business", "Business"},
  };
  for (const auto& [id, label] : kLabels) {
    if (plan == id) return label;
  }
  return plan;
}

std::string codex_account_summary(const core::Json& result) {
  if (!result.is_object()) return "未登录";
  const auto account = result.find("account");
  // A missing or null account means signed out, whereas an account of an unexpected shape still
  // counts as signed in, with its mode shown as "?".
  if (account == result.end() || account->is_null()) return "未登录";
  if (!account->is_object()) return "已登录（模式：?）";
  const std::string type = has_text_member(*account, "type") ? (*account)["type"].get<std::string>() : "?";
  if (type == "apiKey") return "已用 OpenAI API Key 登录";
  if (type == "chatgpt") {
    const std::string email = has_text_member(*account, "email") ? (*account)["email"].get<std::string>()
                                                                 : std::string("（未知邮箱）");
    const auto plan = account->find("planType");
    // A missing planType is passed on as null, so the plan line is still there and shows "-".
    return "已登录 ChatGPT：" + email + "\n套餐：" + plan_type_label(plan == account->end() ? core::Json() : *plan);
  }
  return "已登录（模式：" + type + "）";
}

void print_codex_login_progress(const std::string& kind, const std::string& text) {
  // Any kind other than "device" is printed as a URL line.
  print_stdout_line((kind == "device" ? "[codex-account] DEVICE " : "[codex-account] URL ") + text);
}

}  // namespace accounts
