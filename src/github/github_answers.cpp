/*
 * Turns GitHub's JSON and the pending sign-in text into typed values, without touching network or
 * disk. Each reader first parses the text, where broken JSON becomes a failure with a prefix, then
 * picks members through two lenient lookups that treat a wrong type like a missing member. The
 * reader then decides what absence means: a failure for values the sign-in or creation cannot do
 * without, a default or empty text for the rest.
 */
#include "github/github_answers.h"

#include "github/repo_names.h"

namespace github {
namespace {

constexpr char kParseFailure[] = "解析响应失败：";

}  // namespace

core::Result<core::Json> parse_json_text(std::string_view text, std::string_view prefix) {
  auto parsed = core::parse_json(text);
  if (!parsed.ok()) return core::fail(std::string(prefix) + parsed.error());
  return parsed;
}

std::optional<std::uint64_t> non_negative_integer(const core::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  // Checked for its sign before the cast, which would turn -1 into 18446744073709551615. A value
  // such as 5.0 is a floating-point number and falls through to none.
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::string> text_member(const core::Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

core::Result<DeviceCode> parse_device_code_answer(std::string_view body) {
  const auto answer = parse_json_text(body, kParseFailure);
  if (!answer.ok()) return answer.failure();
  DeviceCode code;
  auto user_code = text_member(*answer, "user_code");
  if (!user_code) return core::fail("响应缺少 user_code");
  auto device_code = text_member(*answer, "device_code");
  if (!device_code) return core::fail("响应缺少 device_code");
  code.user_code = std::move(*user_code);
  code.device_code = std::move(*device_code);
  // These members have fallbacks, which also replace unusable values: an interval of -1 or "5" in
  // quotes becomes 5.
  code.verification_uri = text_member(*answer, "verification_uri")
                              .value_or("https://" + std::string(kWebHost) + "/login/device");
  code.interval = non_negative_integer(*answer, "interval").value_or(5);
  code.expires_in = non_negative_integer(*answer, "expires_in").value_or(900);
  return code;
}

core::Result<TokenAnswer> parse_token_answer(std::string_view body) {
  const auto answer = parse_json_text(body, kParseFailure);
  if (!answer.ok()) return answer.failure();
  // Looked at before the token, because GitHub reports a sign-in still waiting as an error code in
  // an ordinary 200 answer. An "error" that is no text is passed over.
  if (const auto error = text_member(*answer, "error")) {
    if (*error == "authorization_pending") return TokenAnswer{TokenPending{}};
    if (*error == "slow_down") return TokenAnswer{TokenSlowDown{}};
    if (*error == "expired_token") return TokenAnswer{TokenExpired{}};
    // Every other code ends the sign-in, for example "access_denied" when the user declines.
    return TokenAnswer{TokenRefused{*error}};
  }
  auto token = text_member(*answer, "access_token");
  if (!token) return core::fail("响应缺少 access_token");
  return TokenAnswer{TokenGranted{std::move(*token)}};
}

core::Result<PendingDeviceLogin> parse_pending_login(std::string_view text) {
  const auto value = parse_json_text(text, "登录暂存损坏：");
  if (!value.ok()) return value.failure();
  auto device_code = text_member(*value, "device_code");
  if (!device_code) return core::fail("登录暂存缺少 device_code");
  // A missing or unusable deadline becomes 0, which device_poll takes as long past, so such a file
  // leads to "expired" and not to endless polling.
  return PendingDeviceLogin{std::move(*device_code), non_negative_integer(*value, "expires_at").value_or(0)};
}

std::string pending_login_text(const PendingDeviceLogin& pending) {
  return core::to_json_text(core::Json{{"device_code", pending.device_code}, {"expires_at", pending.expires_at}});
}

core::Result<std::optional<std::string>> parse_user_login(std::string_view body) {
  const auto answer = parse_json_text(body, kParseFailure);
  if (!answer.ok()) return answer.failure();
  // Two levels of result: broken JSON is a failure, while valid JSON without a text login is a
  // success holding none.
  return text_member(*answer, "login");
}

core::Result<core::Json> parse_org_list(std::string_view body) {
  const auto answer = parse_json_text(body, kParseFailure);
  if (!answer.ok()) return answer.failure();
  core::Json orgs = core::Json::array();
  if (!answer->is_array()) return orgs;
  for (const auto& entry : *answer) {
    // An entry that is no object is kept with both texts empty, so the list stays as long as
    // GitHub's: [7] gives one entry.
    orgs.push_back(core::Json{{"login", text_member(entry, "login").value_or("")},
                              {"name", text_member(entry, "name").value_or("")}});
  }
  return orgs;
}

core::Result<std::string> parse_created_full_name(std::string_view body) {
  const auto answer = parse_json_text(body, kParseFailure);
  if (!answer.ok()) return answer.failure();
  auto full_name = text_member(*answer, "full_name");
  // An empty name counts as missing, since it could not identify the created repository.
  if (!full_name || full_name->empty()) return core::fail("GitHub 响应缺少 full_name 字段");
  return std::move(*full_name);
}

}  // namespace github
