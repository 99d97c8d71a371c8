#pragma once
// Reading one HTTP/1.1 answer of the agent server as HTTP frames it, by the http-parser library
// (Node.js's parser of long standing): the body is exactly its Content-Length or its chunks, or
// runs to the close when the answer gives neither; 1xx answers before it are passed over; an
// encoding that was not asked for is refused. Bytes in, text out, so that it can be tested and
// fuzzed without sockets.

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace accounts {

/// One answer read as its bytes come.
class HttpAnswerReader {
 public:
  HttpAnswerReader();
  ~HttpAnswerReader();
  HttpAnswerReader(const HttpAnswerReader&) = delete;
  HttpAnswerReader& operator=(const HttpAnswerReader&) = delete;

  /// Takes the next bytes; true once the answer is complete or cannot be read (what follows
  /// it, such as a second answer on a connection kept alive, is not read).
  bool feed(std::string_view bytes);

  /// The answer, after the connection closed or feed answered true: success with the body of a
  /// 2xx answer; failure with the body of any other, or "kel 返回 HTTP {code} {reason}" when that
  /// body is empty; 1xx, 204 and 304 answers have none. Failures of the answer's form:
  /// "响应缺少头部" (closed before its head ended), "kel 只返回了 HTTP {code} {reason}，没有最终答复"
  /// (interim answers alone, or a 101), "响应头无效：{problem}" (also "响应头无效：字段名 {name}
  /// 与冒号之间有空白"), "kel 的响应用了未请求的编码 {encoding}" (a Content-Encoding other than
  /// identity, or a Transfer-Encoding other than chunked), "坏 chunk 长度 {size}", "chunk 头不完整"
  /// (a size line cut short or ended by a line feed alone), "chunk 体不完整", "chunk 体之后缺少 CRLF",
  /// "响应不完整：收到 {n} 字节，Content-Length 为 {length}", "响应无效：{problem}". The body is
  /// decoded as UTF-8 (invalid sequences become U+FFFD) once its chunks are joined, since their
  /// sizes count the bytes sent.
  core::Result<std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The answer's bytes (everything read until the server closed) read by HttpAnswerReader.
core::Result<std::string> read_http_answer(std::string_view bytes);

}  // namespace accounts
