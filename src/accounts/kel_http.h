#pragma once
// The minimal HTTP client to the local agent server: one GET per fresh connection to
// 127.0.0.1 at KEL_PORT, read until the answer is complete (http_response.h) or the server
// closes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace accounts {

/// KEL_PORT as a decimal port with an optional leading "+"; 3080 when unset, not text or not
/// such a number. Read on every call.
std::uint16_t kel_port();

/// The exact request bytes: the GET line, Host with the port, Connection: close and
/// Accept: application/json, then the blank line.
std::string kel_request_text(std::uint16_t port, std::string_view path);

/// The most bytes of one answer (head and body) that the client reads.
inline constexpr std::size_t kKelAnswerLimit = 16 * 1024 * 1024;

/// How long one exchange may take.
struct KelHttpTimes {
  std::chrono::milliseconds receive_timeout{20'000};  ///< each wait for data
  std::chrono::seconds deadline{30};                  ///< the whole exchange: connect, send and reads
};

/// Sends GET `path` (already encoded) and reads the answer whole: the body of a 2xx answer, or
/// a failure with the body of any other (HttpAnswerReader); the client's own failures are
/// "连接 kel(127.0.0.1:{port}) 失败：{e}", "发送请求失败：{e}", "读取响应失败：{e}" (also when one
/// wait for data exceeds the receive time-out), past the deadline "连接 kel 超时（{n} 秒）",
/// "发送请求超时（{n} 秒）" or "读取响应失败：{n} 秒内未读完响应" by the step it stopped in,
/// "读取响应失败：响应超过 16 MiB" past kKelAnswerLimit, and those of HttpAnswerReader::finish.
core::Result<std::string> kel_http_get(std::uint16_t port, std::string_view path, const KelHttpTimes& times = {});

}  // namespace accounts
