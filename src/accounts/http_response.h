#pragma once
// Reading one HTTP/1.1 answer of the agent server: head and body, the status test and chunked
// bodies. Pure text in, text out, so that it can be tested and fuzzed without sockets.

#include <string>
#include <string_view>

#include "core/result.h"

namespace accounts {

/// The answer's bytes (everything read until the server closed) as the caller sees them:
/// success with the body when the status code is 2xx, failure with the body otherwise;
/// "响应缺少头部" without a blank line after the head, and the chunk failures of
/// decode_chunked_body when the head names a chunked transfer encoding; otherwise, when the head
/// gives a decimal "Content-Length" and fewer bytes came, "响应不完整：收到 {n} 字节，Content-Length
/// 为 {length}" (without a length the body is what came before the close). Head and body are
/// decoded as UTF-8 (invalid sequences become U+FFFD), a chunked body after its chunks are
/// joined, since their sizes count the bytes sent.
core::Result<std::string> read_http_answer(std::string_view bytes);

/// True when the first line of the head (up to its line feed, a carriage return before it
/// removed) is a status line "HTTP/{version} {code}", then a blank or its end, whose three-digit
/// code is 2xx; anything else (an empty head too) is unsuccessful.
bool http_status_ok(std::string_view head);

/// The chunked body's bytes joined: "chunk 头不完整" when a size line has no "\r\n", "坏 chunk 长度
/// {size}" when the size is no hexadecimal number (shown decoded as UTF-8), "chunk 体不完整" when
/// fewer bytes than the size follow. A size of 0 ends the body; trailers are ignored.
core::Result<std::string> decode_chunked_body(std::string_view body);

}  // namespace accounts
