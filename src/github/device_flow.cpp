/*
 * Signs the user in without a password passing through the program. The start asks GitHub for a
 * code pair, keeps the device code and its deadline in a private file, and hands the user code to
 * the caller. Each poll reads that file back, asks GitHub once and returns at once, so waiting
 * between polls is the caller's part. A granted token is first checked against the user's account
 * and stored, and then the file goes. A poll without an earlier start fails, because there is no
 * device code to send.
 */
#include "github/device_flow.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
#include <variant>

#include "core/home_dir.h"
#include "core/json.h"
#include "core/shell_log.h"
#include "github/curl_request.h"
#include "github/github_answers.h"
#include "github/github_settings.h"
#include "github/reply_text.h"
#include "platform/file_read.h"
#include "platform/file_write.h"

namespace github {
namespace {

// A clock set before 1970 counts as 0; cast directly, its negative count would become a huge
// unsigned time.
std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count()));
}

// The lifetime comes from GitHub's answer and may be any 64-bit number. A wrapped sum would land
// in the past and expire the sign-in at once, so the sum stops at the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The home directory's bytes go through a u8string so that the path reads them as UTF-8 and not in
// the system's narrow encoding, which differs on Windows.
std::filesystem::path pending_file() {
  const std::string home = core::kel_home_dir();
  return std::filesystem::path(std::u8string(home.begin(), home.end())) / u8".github-device.json";
}

// Removing a file that is already gone is no error, and other errors are dropped, so the caller's
// own reply stands either way.
void delete_pending_file() {
  std::error_code ignored;
  std::filesystem::remove(pending_file(), ignored);
}

core::Result<std::string> read_pending_file() {
  auto text = platform::read_whole_file(pending_file());
  if (!text.ok()) return core::fail("没有进行中的登录流程");
  return text;
}

std::string poll_reply(std::string_view status) { return core::to_json_text(core::Json{{"status", status}}); }

core::Result<std::string> device_start() {
  const auto client_id = github_client_id_get();
  if (!client_id.ok()) return client_id.failure();
  const std::string request = core::to_json_text(core::Json{{"client_id", client_id.value()}, {"scope", "repo delete_repo"}});
  const auto response = github_web_call("POST", "/login/device/code", std::nullopt, request);
  if (!response.ok()) return response.failure();
  if (response->status != 200) {
    return core::fail(answer_failure_text("发起登录失败", *response));
  }
  const auto code = parse_device_code_answer(response->body);
  if (!code.ok()) return code.failure();
  // The lifetime becomes a point in time, so a later poll needs only its own clock: 900 seconds
  // granted at 1000 are stored as 1900.
  const PendingDeviceLogin pending{code->device_code, saturating_add(unix_now(), code->expires_in)};
  // A new start replaces the file of an earlier one, so polls then follow only the newest device
  // code.
  if (auto written = platform::replace_private_file(pending_file(), pending_login_text(pending)); !written.ok()) {
    return core::fail("暂存 device_code 失败：" + written.error());
  }
  return core::to_json_text(core::Json{{"expiresInSecs", code->expires_in},
                                       {"intervalSecs", code->interval},
                                       {"userCode", code->user_code},
                                       {"verificationUri", code->verification_uri}});
}

// Checks the new token against the REST API and stores it with the account's login.
core::Result<std::string> finish_sign_in(const std::string& token) {
  const auto identity = github_api_call("GET", "/user", token, std::nullopt);
  if (!identity.ok()) return identity.failure();
  // An answer that refuses the token ends the sign-in and removes the file, while a request that
  // could not run returns above and leaves it.
  if (identity->status != 200) {
    delete_pending_file();
    return core::fail(answer_failure_text("验证登录身份失败", *identity, 200));
  }
  const auto login = parse_user_login(identity->body);
  if (!login.ok()) return login.failure();
  // An account answer without a text login still signs in, with an empty name.
  const std::string name = login->value_or("");
  // Stored before the file is deleted, so a failed store returns with the file still in place.
  if (auto stored = store_sign_in(token, name); !stored.ok()) return stored.failure();
  delete_pending_file();
  core::append_log_line("backup_github_device_poll: ok login=" + name);
  return core::to_json_text(core::Json{{"login", name}, {"status", "done"}});
}

core::Result<std::string> device_poll() {
  const auto client_id = github_client_id_get();
  if (!client_id.ok()) return client_id.failure();
  const auto file = read_pending_file();
  if (!file.ok()) return file.failure();
  const auto pending = parse_pending_login(file.value());
  if (!pending.ok()) return pending.failure();
  // The deadline second itself still counts: with 1900 stored, a poll at 1900 asks GitHub and one
  // at 1901 replies "expired" without a request.
  if (unix_now() > pending->expires_at) {
    delete_pending_file();
    return poll_reply("expired");
  }
  const std::string request =
      core::to_json_text(core::Json{{"client_id", client_id.value()},
                                    {"device_code", pending->device_code},
                                    {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
  const auto response = github_web_call("POST", "/login/oauth/access_token", std::nullopt, request);
  if (!response.ok()) return response.failure();
  // This failure and the ones around it keep the file, so a passing network or server fault does
  // not end the sign-in and the next poll can try again.
  if (response->status != 200) {
    return core::fail(answer_failure_text("轮询失败", *response));
  }
  const auto answer = parse_token_answer(response->body);
  if (!answer.ok()) return answer.failure();
  // One overload for each alternative of TokenAnswer; std::visit does not compile if a new
  // alternative lacks one. Waiting answers keep the file for the next poll, final ones remove it.
  struct Outcome {
    core::Result<std::string> operator()(const TokenPending&) const { return poll_reply("pending"); }
    core::Result<std::string> operator()(const TokenSlowDown&) const { return poll_reply("slow_down"); }
    core::Result<std::string> operator()(const TokenExpired&) const {
      delete_pending_file();
      return poll_reply("expired");
    }
    core::Result<std::string> operator()(const TokenRefused& refused) const {
      delete_pending_file();
      return core::fail("登录被拒绝：" + refused.error);
    }
    core::Result<std::string> operator()(const TokenGranted& granted) const { return finish_sign_in(granted.access_token); }
  };
  return std::visit(Outcome{}, answer.value());
}

}  // namespace

shell::CommandReply backup_github_device_start_command(const shell::CommandArgs&, const shell::CommandContext&) {
  return shell::CommandReply::from(device_start());
}

shell::CommandReply backup_github_device_poll_command(const shell::CommandArgs&, const shell::CommandContext&) {
  return shell::CommandReply::from(device_poll());
}

}  // namespace github
