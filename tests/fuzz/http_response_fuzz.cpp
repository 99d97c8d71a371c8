// One HTTP/1.1 answer of the agent server: head, status and chunked body.
#include <cstdio>
#include <string>

#include "accounts/http_response.h"
#include "core/text.h"
#include "fuzz_support.h"

namespace {

constexpr char kChunkedHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

bool is_chunk_failure(const std::string& text) {
  return text == "chunk 头不完整" || text == "chunk 体不完整" || core::starts_with(text, "坏 chunk 长度 ");
}

// The data as a chunked body, cut where `cuts` says (each byte one chunk's length, 0 ending the
// cuts), each size line written in another of the forms a server may use.
std::string chunked(std::string_view payload, std::string_view cuts) {
  std::string body;
  std::size_t turn = 0;
  while (!payload.empty()) {
    std::size_t length = payload.size();
    if (turn < cuts.size() && cuts[turn] != 0) length = std::min(length, static_cast<std::size_t>(static_cast<unsigned char>(cuts[turn])));
    char size[32];
    static constexpr const char* kForms[] = {"%zx", "%zX", "+%zx", "%06zx", " %zx ;name=\"v;x\"", "%zx;last"};
    std::snprintf(size, sizeof size, kForms[turn % 6], length);
    body.append(size).append("\r\n").append(payload.substr(0, length));
    // The line end after the data may be missing.
    if (turn % 7 != 3) body.append("\r\n");
    payload.remove_prefix(length);
    ++turn;
  }
  return body + "0\r\nX-Trailer: 1\r\n\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);

  // The answer as the server's bytes: the head and the body (its chunks joined) as text.
  const auto answer = accounts::read_http_answer(bytes);
  const auto head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    fuzz::expect(!answer.ok() && answer.error() == "响应缺少头部", "an answer without its blank line read");
  } else {
    const std::string head = core::lossy_utf8(bytes.substr(0, head_end));
    const std::string_view body = bytes.substr(head_end + 4);
    const auto decoded = accounts::decode_chunked_body(body);
    // The status test looks at the first line only.
    const std::string first_line = head.substr(0, head.find('\n'));
    fuzz::expect(accounts::http_status_ok(head) == accounts::http_status_ok(first_line + "\nX: 2\r\n"),
                 "status test looks beyond the first line");
    const std::string& text = answer.ok() ? answer.value() : answer.error();
    fuzz::expect(core::is_valid_utf8(text), "an answer's body or failure that is not UTF-8");
    const bool is_body = text == core::lossy_utf8(body) || (decoded.ok() && text == core::lossy_utf8(*decoded));
    if (answer.ok()) fuzz::expect(is_body && accounts::http_status_ok(head), "success without a body or its status");
    else fuzz::expect(is_body || (!decoded.ok() && text == decoded.error()) || core::starts_with(text, "响应不完整：收到 "),
                      "failure neither a body, a chunk failure nor a body cut short");
  }

  // The bytes as a chunked body: whatever decodes re-encodes to the same, and nothing after
  // the last chunk counts.
  const auto decoded = accounts::decode_chunked_body(bytes);
  if (decoded.ok()) {
    fuzz::expect(decoded->size() <= bytes.size(), "decoded body longer than the chunked one");
    const std::string again = chunked(*decoded, bytes);
    const auto redecoded = accounts::decode_chunked_body(again);
    fuzz::expect(redecoded.ok() && *redecoded == *decoded, "decoded body does not re-encode to the same");
    const auto extended = accounts::decode_chunked_body(std::string(bytes) + "\r\n5\r\nextra\r\n");
    fuzz::expect(extended.ok() && *extended == *decoded, "bytes after the last chunk were read");
  } else {
    fuzz::expect(is_chunk_failure(decoded.error()), "chunk failure with another text");
  }

  // The bytes as the data of a chunked answer, cut at lengths the bytes themselves give (also
  // inside characters): the data comes back, as text in a whole answer.
  const auto encoded = accounts::decode_chunked_body(chunked(bytes, bytes.substr(size / 2)));
  fuzz::expect(encoded.ok() && *encoded == bytes, "chunked data does not decode to itself");
  const auto served = accounts::read_http_answer(kChunkedHead + chunked(bytes, bytes));
  fuzz::expect(served.ok() && *served == core::lossy_utf8(bytes), "a chunked answer does not give its data as text");
  return 0;
}
