/*
 * Reads and writes single values in the credential store, opening the entry anew for each access.
 * The readers turn store failures into a fixed text or a fallback value, while store_setting keeps
 * the store's own error behind a prefix. The commands check their input before they write, and the
 * readers trim or test again what they take out where stray text would matter.
 */
#include "github/github_settings.h"

#include "core/json.h"
#include "core/text.h"
#include "github/repo_names.h"
#include "shell/credentials.h"

#ifndef PELLMAR_GITHUB_CLIENT_ID
#error "PELLMAR_GITHUB_CLIENT_ID is set by the build"
#endif

namespace github {
namespace {

constexpr char kOpenStoreFailure[] = "打开凭据存储失败：";

core::Result<std::string> read_setting(std::string_view key) {
  auto entry = shell::open_credential_entry(key);
  if (!entry.ok()) return entry.failure();
  return entry->read();
}

}  // namespace

std::string builtin_client_id() { return PELLMAR_GITHUB_CLIENT_ID; }

core::Result<std::string> github_token_get() {
  auto token = read_setting(kTokenKey);
  // The store's own error is dropped here, so a caller cannot tell a token that was never stored
  // from an entry that could not be read.
  if (!token.ok()) return core::fail(std::string(kNoTokenText));
  return token;
}

core::Result<std::string> github_login_get() {
  auto login = read_setting(kLoginKey);
  if (!login.ok()) return core::fail(std::string(kNoTokenText));
  return login;
}

core::Result<std::string> github_client_id_get() {
  const auto entry = shell::open_credential_entry(kClientIdKey);
  if (!entry.ok()) return core::fail("尚未配置 GitHub OAuth App client_id");
  const auto stored = entry->read();
  // A stored " Iv1.abc " comes back as "Iv1.abc", while a stored " " falls through to the built-in
  // id.
  if (stored.ok() && !core::is_blank(stored.value())) return std::string(core::trim(stored.value()));
  return builtin_client_id();
}

std::string github_default_target_get() {
  const auto stored = read_setting(kDefaultTargetKey);
  if (!stored.ok()) return {};
  // The owner goes into the path of a request that carries the token: anything but an account
  // name (written by other means than the setter) counts as none.
  const std::string_view target = core::trim(stored.value());
  return is_github_account_name(target) ? std::string(target) : std::string();
}

core::Status store_setting(std::string_view key, std::string_view value, std::string_view write_failure_prefix) {
  const auto entry = shell::open_credential_entry(key);
  if (!entry.ok()) return core::fail(kOpenStoreFailure + entry.error());
  if (auto written = entry->write(value); !written.ok()) {
    return core::fail(std::string(write_failure_prefix) + written.error());
  }
  return core::ok_status();
}

void forget_setting(std::string_view key) {
  if (const auto entry = shell::open_credential_entry(key); entry.ok()) (void)entry->remove();
}

core::Status store_sign_in(std::string_view token, std::string_view login) {
  // The token goes first: if its write fails, the login is not touched, so a new login never ends
  // up beside an old token.
  if (auto stored = store_setting(kTokenKey, token, "保存 Token 失败："); !stored.ok()) return stored;
  return store_setting(kLoginKey, login, "保存账号名失败：");
}

bool is_valid_client_id(std::string_view client_id) {
  // Both limits are inclusive and count bytes: 15 is refused, 16 and 64 pass.
  if (client_id.size() < 16 || client_id.size() > 64) return false;
  for (const char c : client_id) {
    // The ranges are spelled out so that the result does not depend on the locale; "-", "_" and
    // the bytes of non-ASCII characters are refused.
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
    if (!allowed) return false;
  }
  return true;
}

shell::CommandReply backup_github_clientid_get_command(const shell::CommandArgs&, const shell::CommandContext&) {
  // This is true also when the user has set no id, because the built-in one makes the getter
  // succeed.
  return shell::CommandReply::make_text(core::to_json_text(core::Json{{"configured", github_client_id_get().ok()}}));
}

shell::CommandReply backup_github_clientid_set_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto client_id = args.text("clientId");
  if (!client_id.ok()) return shell::CommandReply::error(client_id.error());
  // Trimming comes before the test, so pasted spaces neither count towards the length nor reach
  // the store.
  const std::string trimmed(core::trim(client_id.value()));
  if (!is_valid_client_id(trimmed)) {
    return shell::CommandReply::error(
        "client_id 格式不对：应为 GitHub OAuth App 的 Client ID（Iv1.xxxx 或 20 位十六进制）");
  }
  if (auto stored = store_setting(kClientIdKey, trimmed, "保存 client_id 失败："); !stored.ok()) {
    return shell::CommandReply::error(stored.error());
  }
  return shell::CommandReply::make_text("已保存 Client ID，可以开始登录");
}

shell::CommandReply backup_github_set_default_target_command(const shell::CommandArgs& args,
                                                             const shell::CommandContext&) {
  const auto target = args.text("target");
  if (!target.ok()) return shell::CommandReply::error(target.error());
  // Only the trimmed text is tested, but the text is stored as received: " acme " keeps its spaces
  // in the store, and github_default_target_get gives "acme".
  if (!core::is_blank(target.value()) && !is_github_account_name(core::trim(target.value()))) {
    return shell::CommandReply::error("默认目标格式不正确：应为 GitHub 账号名或组织名（字母、数字和单个连字符，最多 39 位）");
  }
  const auto entry = shell::open_credential_entry(kDefaultTargetKey);
  if (!entry.ok()) return shell::CommandReply::error(kOpenStoreFailure + entry.error());
  // Text made only of spaces does not come in here; it is written below and reads back as no
  // default owner.
  if (target->empty()) {
    (void)entry->remove();
    return shell::CommandReply::nothing();
  }
  if (auto written = entry->write(target.value()); !written.ok()) {
    return shell::CommandReply::error("保存默认目标失败：" + written.error());
  }
  return shell::CommandReply::nothing();
}

}  // namespace github
