#pragma once
// GitHub's JSON answers and the pending sign-in file, read into values. Pure functions: each
// takes the text and fails with the text the command shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "core/result.h"

namespace github {

/// The text parsed as JSON, or the failure "{prefix}{the parser's error}".
core::Result<core::Json> parse_json_text(std::string_view text, std::string_view prefix);

/// The member as a non-negative integer; none when it is missing, negative, written with a
/// fraction or an exponent, or no number.
std::optional<std::uint64_t> non_negative_integer(const core::Json& object, std::string_view key);

/// The member as a text; none when the value is no object, or the member is missing or no text.
std::optional<std::string> text_member(const core::Json& object, std::string_view key);

/// The device-code answer of GitHub's sign-in host, defaults filled in.
struct DeviceCode {
  std::string user_code;
  std::string device_code;
  std::string verification_uri;
  std::uint64_t interval = 5;
  std::uint64_t expires_in = 900;
};

/// Reads the device-code answer; "解析响应失败：…", "响应缺少 user_code", "响应缺少 device_code".
core::Result<DeviceCode> parse_device_code_answer(std::string_view body);

/// What one token request answered.
struct TokenPending {};
struct TokenSlowDown {};
struct TokenExpired {};
struct TokenRefused {
  std::string error;  ///< GitHub's error code
};
struct TokenGranted {
  std::string access_token;
};
using TokenAnswer = std::variant<TokenPending, TokenSlowDown, TokenExpired, TokenRefused, TokenGranted>;

/// Reads the token answer: its text "error" first, else its "access_token";
/// "解析响应失败：…", "响应缺少 access_token".
core::Result<TokenAnswer> parse_token_answer(std::string_view body);

/// The pending device sign-in as its file holds it.
struct PendingDeviceLogin {
  std::string device_code;
  std::uint64_t expires_at = 0;  ///< Unix seconds; 0 when the file names none
};

/// Reads the pending sign-in file; "登录暂存损坏：…", "登录暂存缺少 device_code".
core::Result<PendingDeviceLogin> parse_pending_login(std::string_view text);

/// The pending sign-in file's compact JSON text.
std::string pending_login_text(const PendingDeviceLogin& pending);

/// The "login" text of a /user answer, none when it has none; "解析响应失败：…".
core::Result<std::optional<std::string>> parse_user_login(std::string_view body);

/// The GithubOrg list of a /user/orgs answer: every element of a JSON array as {"login",
/// "name"} (empty texts where they are missing or no texts), an empty list for any other JSON
/// value; "解析响应失败：…".
core::Result<core::Json> parse_org_list(std::string_view body);

/// The non-empty "full_name" of a creation answer; "解析响应失败：…",
/// "GitHub 响应缺少 full_name 字段".
core::Result<std::string> parse_created_full_name(std::string_view body);

}  // namespace github
