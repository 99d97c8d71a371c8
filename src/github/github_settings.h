#pragma once
// The GitHub settings in the credential store (token, login, client id, default owner), their
// readers and writers, and the commands that read or change the client id and the default owner.
// Nothing is kept in memory: every call reads the store again.

#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/command.h"

namespace github {

/// The credential store's key names of the GitHub settings.
inline constexpr std::string_view kTokenKey = "GITHUB_TOKEN";
inline constexpr std::string_view kLoginKey = "GITHUB_LOGIN";
inline constexpr std::string_view kClientIdKey = "GITHUB_CLIENT_ID";
inline constexpr std::string_view kDefaultTargetKey = "GITHUB_DEFAULT_TARGET";

/// The failure of the token and login readers.
inline constexpr std::string_view kNoTokenText = "尚未配置 GitHub Token";

/// The client id of the build, used while the user has set none.
std::string builtin_client_id();

/// The stored token exactly as stored; kNoTokenText on any failure.
core::Result<std::string> github_token_get();

/// The stored login exactly as stored; kNoTokenText on any failure.
core::Result<std::string> github_login_get();

/// The stored client id trimmed, the built-in one when none is stored, it cannot be read or it
/// is blank; "尚未配置 GitHub OAuth App client_id" only when the entry cannot be opened.
core::Result<std::string> github_client_id_get();

/// The stored default owner trimmed; the empty text (the personal account) on any failure and
/// when it is no GitHub account name.
std::string github_default_target_get();

/// Writes `value` under the key: "打开凭据存储失败：{error}" when the entry cannot be opened,
/// "{write_failure_prefix}{error}" when the write fails.
core::Status store_setting(std::string_view key, std::string_view value, std::string_view write_failure_prefix);

/// Deletes the key's entry, ignoring every failure (also a missing entry).
void forget_setting(std::string_view key);

/// Stores a signed-in account: the token ("保存 Token 失败：…"), then the login
/// ("保存账号名失败：…"); a failure of the login leaves the token stored.
core::Status store_sign_in(std::string_view token, std::string_view login);

/// True for a client id of 16 to 64 ASCII letters, digits and ".".
bool is_valid_client_id(std::string_view client_id);

/// Command `backup_github_clientid_get` {}: {"configured": bool}; never fails.
shell::CommandReply backup_github_clientid_get_command(const shell::CommandArgs& args,
                                                       const shell::CommandContext& context);

/// Command `backup_github_clientid_set` {clientId}: stores the trimmed id after the format test.
shell::CommandReply backup_github_clientid_set_command(const shell::CommandArgs& args,
                                                       const shell::CommandContext& context);

/// Command `backup_github_set_default_target` {target}: stores it unchanged when it is blank or,
/// trimmed, a GitHub account name (else "默认目标格式不正确：…"), or deletes the entry for the
/// empty text; replies nothing.
shell::CommandReply backup_github_set_default_target_command(const shell::CommandArgs& args,
                                                             const shell::CommandContext& context);

}  // namespace github
