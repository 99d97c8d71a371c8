#include "github/curl_request.h"

#include "core/text.h"
#include "github/curl_output.h"
#include "github/repo_names.h"
#include "github/reply_text.h"
#include "platform/process.h"
#include "platform/programs.h"

namespace github {

std::vector<std::string> curl_arguments(const std::string& method, const std::string& url, bool with_token,
                                        const std::optional<std::string>& body) {
  std::vector<std::string> args = {"-s", "--max-time", "30", "-X", method, url,
                                   "-H", "Accept: application/json", "-H", "User-Agent: Pellmar-Desktop"};
  if (with_token) {
    // curl reads header lines from standard input here, so the token never shows in the
    // process list.
    args.insert(args.end(), {"-H", "@-"});
  }
  if (body) args.insert(args.end(), {"-H", "Content-Type: application/json", "-d", *body});
  args.insert(args.end(), {"-w", "\n%{http_code}"});
  return args;
}

core::Result<CurlResponse> curl_request(const std::string& method, const std::string& url,
                                        const std::optional<std::string>& token,
                                        const std::optional<std::string>& body) {
  platform::ProcessSpec spec;
  spec.program = platform::curl_program();
  spec.args = curl_arguments(method, url, token.has_value(), body);
  if (token) {
    // Written whole and closed before the wait, so neither side waits on the other.
    spec.stdin_mode = platform::InputMode::Text;
    spec.stdin_text = "Authorization: Bearer " + *token + "\n";
  } else {
    spec.stdin_mode = platform::InputMode::Empty;
  }
  spec.stdout_mode = platform::OutputMode::Capture;
  spec.stderr_mode = platform::OutputMode::Discard;
  const auto completed = platform::run_process(spec);
  if (!completed.ok()) return core::fail("无法启动 curl：" + completed.error());
  auto output = split_curl_output(core::lossy_utf8(completed->stdout_bytes));
  return CurlResponse{output.status, mask_token(output.body, token.value_or(""))};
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
