#include "accounts/http_response.h"

#include <cstdint>
#include <optional>

#include "core/text.h"

namespace accounts {
namespace {

// An optional single "+", then hexadecimal digits only, within 64 bits.
std::optional<std::uint64_t> parse_hex_size(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    if (value > (UINT64_MAX >> 4)) return std::nullopt;
    value = (value << 4) | digit;
  }
  return value;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The value of the head's first "Content-Length" field when it is a decimal number of bytes;
// none without one (the body then runs to the close).
std::optional<std::uint64_t> content_length(const std::string& lower_head) {
  constexpr std::string_view kField = "\r\ncontent-length:";
  const auto at = lower_head.find(kField);
  if (at == std::string::npos) return std::nullopt;
  const auto start = at + kField.size();
  const std::string_view value = core::trim(std::string_view(lower_head).substr(start, lower_head.find('\r', start) - start));
  if (value.empty() || value.size() > 19) return std::nullopt;
  std::uint64_t length = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    length = length * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return length;
}

}  // namespace

bool http_status_ok(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // "HTTP/1.1 200 OK": the version, one blank, three digits, then a blank or the end.
  if (!core::starts_with(line, "HTTP/")) return false;
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  const std::string_view code = line.substr(blank + 1, 3);
  if (code.size() != 3 || code[0] != '2') return false;
  for (const char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return line.size() == blank + 4 || line[blank + 4] == ' ';
}

core::Result<std::string> decode_chunked_body(std::string_view body) {
  std::string decoded;
  while (true) {
    const auto line_end = body.find("\r\n");
    if (line_end == std::string_view::npos) return core::fail("chunk 头不完整");
    std::string_view field = body.substr(0, line_end);
    field = field.substr(0, field.find(';'));
    // The field is raw bytes; trimming stops at any that are not text, and the failure shows
    // them decoded.
    const std::string_view size_text = core::trim(field);
    const auto size = parse_hex_size(size_text);
    if (!size) return core::fail("坏 chunk 长度 " + core::lossy_utf8(size_text));
    if (*size == 0) return decoded;
    body.remove_prefix(line_end + 2);
    if (body.size() < *size) return core::fail("chunk 体不完整");
    decoded.append(body.substr(0, static_cast<std::size_t>(*size)));
    body.remove_prefix(static_cast<std::size_t>(*size));
    if (core::starts_with(body, "\r\n")) body.remove_prefix(2);
  }
}

core::Result<std::string> read_http_answer(std::string_view bytes) {
  // The blank line is found in the bytes: decoding never removes or adds an ASCII byte, so the
  // head decoded is the same as the head of the decoded answer.
  const auto head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return core::fail("响应缺少头部");
  const std::string head = core::lossy_utf8(bytes.substr(0, head_end));
  std::string_view raw_body = bytes.substr(head_end + 4);
  // A chunk's size counts the bytes the server sent, and a chunk may end inside a character:
  // the chunks are joined first and the body decoded after.
  std::string joined;
  const std::string lower_head = ascii_lower(head);
  if (lower_head.find("transfer-encoding: chunked") != std::string::npos) {
    auto decoded = decode_chunked_body(raw_body);
    if (!decoded.ok()) return decoded.failure();
    joined = std::move(decoded.value());
    raw_body = joined;
  } else if (const auto length = content_length(lower_head); length && raw_body.size() < *length) {
    // The server closed before the body it announced was sent: what came is not the answer.
    return core::fail("响应不完整：收到 " + std::to_string(raw_body.size()) + " 字节，Content-Length 为 " +
                      std::to_string(*length));
  }
  std::string body = core::lossy_utf8(raw_body);
  if (http_status_ok(head)) return body;
  return core::fail(std::move(body));
}

}  // namespace accounts
