#pragma once
// Every request of the GitHub sync to GitHub: one run of the system curl program each.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace github {

/// The outcome of one completed curl run.
struct CurlResponse {
  std::uint16_t status = 0;  ///< the HTTP status; 0 when no answer arrived
  std::string body;          ///< UTF-8 (invalid bytes replaced), the token replaced by "***"
  std::string error;         ///< curl's own account of a failed transfer (its "curl: (N) …" line), or empty
};

/// The failure text of an answer that is not the one hoped for: without an answer (status 0)
/// "无法连接 GitHub：" with curl's own error line (or what was tried when curl gave none), else
/// "{what}（HTTP {status}）：" with the body cut to `limit` characters.
std::string answer_failure_text(std::string_view what, const CurlResponse& response, std::size_t limit = 300);

/// curl's arguments for one request: silent but for its error line, 30 s, the method, the URL, the JSON headers, with a
/// token or a body "-K -" (curl reads both from the configuration on standard input, so neither
/// the token nor a body such as a device code shows in the process list), with a body its
/// content type, then "-w" with a line feed and the status.
std::vector<std::string> curl_arguments(const std::string& method, const std::string& url, bool with_token,
                                        bool with_body);

/// The configuration curl reads on standard input: the token's "Authorization: Bearer" header
/// and the body, each one quoted line; empty when there is neither.
std::string curl_stdin_config(const std::optional<std::string>& token, const std::optional<std::string>& body);

/// Runs curl once and waits for it. Fails only when the token holds a control character
/// ("Token 含有控制字符", curl not started) or curl cannot be started ("无法启动 curl：{error}");
/// every HTTP status and every network failure is a CurlResponse.
core::Result<CurlResponse> curl_request(const std::string& method, const std::string& url,
                                        const std::optional<std::string>& token,
                                        const std::optional<std::string>& body);

/// curl_request on GitHub's REST API host; `path` begins with "/" and may hold a query.
core::Result<CurlResponse> github_api_call(const std::string& method, const std::string& path,
                                           const std::optional<std::string>& token,
                                           const std::optional<std::string>& body);

/// curl_request on GitHub's web sign-in host; `path` begins with "/".
core::Result<CurlResponse> github_web_call(const std::string& method, const std::string& path,
                                           const std::optional<std::string>& token,
                                           const std::optional<std::string>& body);

}  // namespace github
