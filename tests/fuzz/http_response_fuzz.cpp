// One HTTP/1.1 answer of the agent server as HTTP frames it: whole or in pieces, and a chunked
// body that gives back its data.
#include <cstdio>
#include <string>

#include "accounts/http_response.h"
#include "core/text.h"
#include "fuzz_support.h"

namespace {

constexpr char kChunkedHead[] = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The data as a chunked body, cut where `cuts` says (each byte one chunk's length, 0 ending the
// cuts), each size line written in another of the forms HTTP allows.
std::string chunked(std::string_view payload, std::string_view cuts) {
  std::string body;
  std::size_t turn = 0;
  while (!payload.empty()) {
    std::size_t length = payload.size();
    if (turn < cuts.size() && cuts[turn] != 0) length = std::min(length, static_cast<std::size_t>(static_cast<unsigned char>(cuts[turn])));
    char size[32];
    static constexpr const char* kForms[] = {"%zx", "%zX", "%06zx", "%zx;name=\"v;x\"", "%zx;last"};
    std::snprintf(size, sizeof size, kForms[turn % 5], length);
    body.append(size).append("\r\n").append(payload.substr(0, length)).append("\r\n");
    payload.remove_prefix(length);
    ++turn;
  }
  return body + "0\r\nX-Trailer: 1\r\n\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::as_text(data, size);

  // The answer as the server's bytes: text, the same read whole or in two pieces cut where the
  // data says.
  const auto answer = accounts::read_http_answer(bytes);
  const std::string& text = answer.ok() ? answer.value() : answer.error();
  fuzz::expect(core::is_valid_utf8(text), "an answer's body or failure that is not UTF-8");
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  accounts::HttpAnswerReader reader;
  if (!reader.feed(bytes.substr(0, cut))) reader.feed(bytes.substr(cut));
  const auto pieces = reader.finish();
  fuzz::expect(pieces.ok() == answer.ok() && (pieces.ok() ? pieces.value() : pieces.error()) == text,
               "an answer read in pieces differs from the answer read whole");

  // The bytes as the data of a chunked answer, cut at lengths the bytes themselves give (also
  // inside characters): the data comes back as text; bytes after the answer are not read.
  const std::string served_answer = kChunkedHead + chunked(bytes, bytes.substr(size / 2));
  const auto served = accounts::read_http_answer(served_answer);
  fuzz::expect(served.ok() && *served == core::lossy_utf8(bytes), "a chunked answer does not give its data as text");
  const auto followed = accounts::read_http_answer(served_answer + std::string(bytes));
  fuzz::expect(followed.ok() && *followed == *served, "bytes after the answer were read");
  return 0;
}
