// GitHub's JSON answers (device code, token, user, organisations, created repository) and the
// pending sign-in file, each read from the same text.
#include <string>
#include <variant>

#include "core/json.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "github/github_answers.h"

namespace {

// Only the start of a failure text is compared with this, so the parser's own detail may follow it
// in any wording.
constexpr char kParseFailure[] = "解析响应失败：";

// The member as the JSON holds it; none when the value is no object or has no such member.
const core::Json* member(const core::Json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  // The pointer leads into `value` itself, so it must not outlive that JSON value.
  return found == value.end() ? nullptr : &*found;
}

// A member of another type, null included, counts the same as an absent one.
bool is_text(const core::Json* value) { return value != nullptr && value->is_string(); }

// A count member with a default: the integer when the member is one and not negative.
void expect_count(const core::Json& answer, const char* key, std::uint64_t read, std::uint64_t fallback) {
  const core::Json* value = member(answer, key);
  // A non-negative integer may be held as signed or unsigned, so both forms are accepted. With a
  // fallback of 5, a member of 7 must read as 7, while -1, 7.5, "7" or no member must read as 5.
  const bool usable = value != nullptr && (value->is_number_unsigned() ||
                                           (value->is_number_integer() && value->get<std::int64_t>() >= 0));
  if (usable) fuzz::expect(read == value->get<std::uint64_t>(), "count member read wrongly");
  else fuzz::expect(read == fallback, "count member without its default");
}

template <typename T>
void expect_parse_failure(const core::Result<T>& result, const char* prefix) {
  fuzz::expect(!result.ok() && core::starts_with(result.error(), prefix), "unreadable JSON without its failure text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // curl's output and the file are decoded as UTF-8 before they are read.
  const std::string text = core::lossy_utf8(fuzz::as_text(data, size));
  // Parsed without exceptions: bad text yields a discarded value. This parse is the reference that
  // every reader below is measured against.
  const core::Json answer = core::Json::parse(text, nullptr, false);

  // An arbitrary prefix, to show that the caller's own text leads the failure.
  const auto parsed = github::parse_json_text(text, "P:");
  fuzz::expect(parsed.ok() == !answer.is_discarded(), "JSON text read differently");
  // Text that is no JSON must fail in every reader, each with its own prefix. The run ends here
  // because the checks below look members up in `answer`.
  if (answer.is_discarded()) {
    expect_parse_failure(parsed, "P:");
    expect_parse_failure(github::parse_device_code_answer(text), kParseFailure);
    expect_parse_failure(github::parse_token_answer(text), kParseFailure);
    expect_parse_failure(github::parse_pending_login(text), "登录暂存损坏：");
    expect_parse_failure(github::parse_user_login(text), kParseFailure);
    expect_parse_failure(github::parse_org_list(text), kParseFailure);
    expect_parse_failure(github::parse_created_full_name(text), kParseFailure);
    return 0;
  }
  fuzz::expect(*parsed == answer, "parsed JSON differs");

  const auto code = github::parse_device_code_answer(text);
  // The order of the branches is part of the check: with both codes missing, as in {}, the failure
  // must name user_code.
  if (!is_text(member(answer, "user_code"))) {
    fuzz::expect(!code.ok() && code.error() == "响应缺少 user_code", "device code without user_code accepted");
  } else if (!is_text(member(answer, "device_code"))) {
    fuzz::expect(!code.ok() && code.error() == "响应缺少 device_code", "device code without device_code accepted");
  } else {
    // Indexing a const JSON object needs the key to exist, which the two branches above have
    // established. An empty string still passes as a code.
    fuzz::expect(code.ok() && code->user_code == answer["user_code"] && code->device_code == answer["device_code"],
                 "device code answer read wrongly");
    const core::Json* uri = member(answer, "verification_uri");
    fuzz::expect(code->verification_uri == (is_text(uri) ? uri->get<std::string>() : "https://github.com/login/device"),
                 "verification URI read wrongly");
    expect_count(answer, "interval", code->interval, 5);
    expect_count(answer, "expires_in", code->expires_in, 900);
  }

  const auto token = github::parse_token_answer(text);
  // An error text outranks a token: an answer holding both must not grant one.
  if (is_text(member(answer, "error"))) {
    fuzz::expect(token.ok() && !std::holds_alternative<github::TokenGranted>(*token), "an error answer granted a token");
    // Not every error has to come back as a refusal; when it does, it must carry the answer's
    // error text unchanged.
    if (const auto* refused = std::get_if<github::TokenRefused>(&*token)) {
      fuzz::expect(refused->error == answer["error"], "refusal without GitHub's error code");
    }
  } else if (is_text(member(answer, "access_token"))) {
    fuzz::expect(token.ok() && std::get<github::TokenGranted>(*token).access_token == answer["access_token"],
                 "token answer read wrongly");
  } else {
    fuzz::expect(!token.ok() && token.error() == "响应缺少 access_token", "token answer without a token accepted");
  }

  // The pending sign-in file reads back what it was written from.
  const auto pending = github::parse_pending_login(text);
  // device_code alone decides acceptance; a missing or unusable expires_at reads as 0.
  fuzz::expect(pending.ok() == is_text(member(answer, "device_code")), "pending file accepted or refused wrongly");
  if (pending.ok()) {
    expect_count(answer, "expires_at", pending->expires_at, 0);
    const auto again = github::parse_pending_login(github::pending_login_text(*pending));
    fuzz::expect(again.ok() && again->device_code == pending->device_code && again->expires_at == pending->expires_at,
                 "pending file does not read back");
  } else {
    fuzz::expect(pending.error() == "登录暂存缺少 device_code", "pending file refused with another text");
  }

  const auto login = github::parse_user_login(text);
  // Valid JSON without a text login is a success holding no value, not a failure.
  fuzz::expect(login.ok() && login->has_value() == is_text(member(answer, "login")), "user login read wrongly");

  const auto orgs = github::parse_org_list(text);
  fuzz::expect(orgs.ok() && orgs->is_array(), "organisation list is no array");
  // JSON that is no array gives an empty list. For an array the lengths match, so `answer[i]`
  // below is the source of entry i.
  fuzz::expect(orgs->size() == (answer.is_array() ? answer.size() : 0), "organisation list of another length");
  for (std::size_t i = 0; i < orgs->size(); ++i) {
    const core::Json& org = (*orgs)[i];
    fuzz::expect(org.size() == 2 && org["login"].is_string() && org["name"].is_string(), "organisation entry misshapen");
    const core::Json* login_member = member(answer[i], "login");
    // An entry without a text login stays in the list with an empty one instead of being skipped.
    fuzz::expect(org["login"] == (is_text(login_member) ? *login_member : core::Json("")), "organisation login lost");
  }

  const auto full_name = github::parse_created_full_name(text);
  const core::Json* name_member = member(answer, "full_name");
  // Here an empty name is refused just like a missing one.
  if (is_text(name_member) && !name_member->get<std::string>().empty()) {
    fuzz::expect(full_name.ok() && *full_name == *name_member, "created full name read wrongly");
  } else {
    fuzz::expect(!full_name.ok() && full_name.error() == "GitHub 响应缺少 full_name 字段", "creation answer without a name accepted");
  }
  return 0;
}
