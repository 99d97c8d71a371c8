#include "github/curl_request.h"

#include "core/text.h"
#include "github/curl_output.h"
#include "github/repo_names.h"
#include "github/reply_text.h"
#include "github/token_forms.h"
#include "platform/process.h"
#include "platform/programs.h"

namespace github {

namespace {

/// One option of a curl configuration: its value in double quotes, with the backslash, the quote
/// and the line breaks escaped, so that no value can end its line and start another option.
std::string config_line(std::string_view option, std::string_view value) {
  std::string line(option);
  line += " = \"";
  for (const char c : value) {
    switch (c) {
      case '\\': line += "\\\\"; break;
      case '"': line += "\\\""; break;
      case '\n': line += "\\n"; break;
      case '\r': line += "\\r"; break;
      default: line += c;
    }
  }
  line += "\"\n";
  return line;
}

}  // namespace

std::vector<std::string> curl_arguments(const std::string& method, const std::string& url, bool with_token,
                                        bool with_body) {
  // Silent, but curl still names why a transfer failed (on its standard error).
  std::vector<std::string> args = {"-sS", "--max-time", "30", "-X", method, url,
                                   "-H", "Accept: application/json", "-H", "User-Agent: Pellmar-Desktop"};
  // The token and the body come on standard input, so that neither shows in the process list:
  // a body can hold a secret too (the device code of a sign-in).
  if (with_token || with_body) args.insert(args.end(), {"-K", "-"});
  if (with_body) args.insert(args.end(), {"-H", "Content-Type: application/json"});
  args.insert(args.end(), {"-w", "\n%{http_code}"});
  return args;
}

std::string curl_stdin_config(const std::optional<std::string>& token, const std::optional<std::string>& body) {
  std::string config;
  if (token) config += config_line("header", "Authorization: Bearer " + *token);
  if (body) config += config_line("data", *body);
  return config;
}

core::Result<CurlResponse> curl_request(const std::string& method, const std::string& url,
                                        const std::optional<std::string>& token,
                                        const std::optional<std::string>& body) {
  if (token) {
    if (auto checked = check_token_text(*token); !checked.ok()) return checked.failure();
  }
  platform::ProcessSpec spec;
  spec.program = platform::curl_program();
  spec.args = curl_arguments(method, url, token.has_value(), body.has_value());
  // Written whole and closed before the wait, so neither side waits on the other.
  spec.stdin_text = curl_stdin_config(token, body);
  spec.stdin_mode = spec.stdin_text.empty() ? platform::InputMode::Empty : platform::InputMode::Text;
  spec.stdout_mode = platform::OutputMode::Capture;
  spec.stderr_mode = platform::OutputMode::Capture;
  const auto completed = platform::run_process(spec);
  if (!completed.ok()) return core::fail("无法启动 curl：" + completed.error());
  auto output = split_curl_output(core::lossy_utf8(completed->stdout_bytes));
  // The token never stands in curl's error line, but the text goes to a page, so it is masked
  // like the body.
  const std::string error = curl_error_line(core::lossy_utf8(completed->stderr_bytes));
  return CurlResponse{output.status, mask_token(output.body, token.value_or("")),
                      shorten_text(mask_token(error, token.value_or("")), 300)};
}

std::string answer_failure_text(std::string_view what, const CurlResponse& response, std::size_t limit) {
  if (response.status == 0) {
    return "无法连接 GitHub：" + (response.error.empty() ? std::string("未收到应答（curl 没有说明原因）") : response.error);
  }
  return std::string(what) + "（HTTP " + std::to_string(response.status) + "）：" + shorten_text(response.body, limit);
}

core::Result<CurlResponse> github_api_call(const std::string& method, const std::string& path,
                                           const std::optional<std::string>& token,
                                           const std::optional<std::string>& body) {
  return curl_request(method, "https://" + std::string(kApiHost) + path, token, body);
}

core::Result<CurlResponse> github_web_call(const std::string& method, const std::string& path,
                                           const std::optional<std::string>& token,
                                           const std::optional<std::string>& body) {
  return curl_request(method, "https://" + std::string(kWebHost) + path, token, body);
}

}  // namespace github
