#include "accounts/http_response.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

namespace {

struct Case {
  const char* name;
  std::string answer;
  bool ok;
  std::string text;  // the body, or the failure text
};

template <std::size_t N>
void expect_answers(const Case (&cases)[N]) {
  for (const auto& c : cases) {
    const auto result = accounts::read_http_answer(c.answer);
    ASSERT_EQ(result.ok(), c.ok) << c.name;
    EXPECT_EQ(result.ok() ? result.value() : result.error(), c.text) << c.name;
  }
}

TEST(ReadHttpAnswer, StatusHeadAndBody) {
  const Case cases[] = {
      {"200 with a JSON body", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"phase\":\"ok\"}", true,
       "{\"phase\":\"ok\"}"},
      {"404 body is the failure", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", false, "not found"},
      {"204 without body", "HTTP/1.1 204 No Content\r\n\r\n", true, ""},
      {"a failed status without a body names itself", "HTTP/1.1 503 Service Unavailable\r\n\r\n", false,
       "kel 返回 HTTP 503 Service Unavailable"},
      {"a 2 in a later header line is no status", "HTTP/1.1 500 Error\r\nX-Code: 2\r\n\r\nboom", false, "boom"},
      {"nothing at all", "", false, "响应缺少头部"},
      {"a head without its blank line", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", false, "响应缺少头部"},
      {"the body keeps line ends and later blank lines", "HTTP/1.1 200 OK\r\n\r\na\r\n\r\nb\n", true, "a\r\n\r\nb\n"},
      {"invalid UTF-8 replaced", "HTTP/1.1 200 OK\r\n\r\nx\xFFy", true, "x\xEF\xBF\xBDy"},
      {"a status line ended by a bare line feed", "HTTP/1.1 404 x\nX: 2\r\n\r\nnone", false, "none"},
      {"HTTP/1.0 to the close", "HTTP/1.0 201 Created\r\n\r\nmade", true, "made"},
      {"a 100 answer before the answer", "HTTP/1.1 100 Continue\r\nX: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nz", true,
       "z"},
      {"what follows a complete answer is not read", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nzHTTP/1.1 500 x\r\n\r\nbad",
       true, "z"},
  };
  expect_answers(cases);
}

// A head that is no HTTP answer head, or one with a length or an encoding that cannot be read
// as its body's, is a failure that says so.
TEST(ReadHttpAnswer, AHeadThatCannotFrameItsBodyFails) {
  struct HeadCase {
    const char* name;
    std::string answer;
    std::string start;  ///< of the failure text
  } cases[] = {
      {"a blank line but no head", "\r\n\r\nbody", "响应头无效："},
      {"no status line", "200 OK\r\n\r\nbody", "响应头无效："},
      {"a code of four digits", "HTTP/1.1 2000 OK\r\n\r\nbody", "响应头无效："},
      {"a length that is no number", "HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\nbody", "响应头无效："},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 4\r\n\r\nbody", "响应头无效："},
      {"a length beside chunks", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
       "响应头无效："},
      {"a content encoding", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\nbody", "kel 的响应用了未请求的编码 gzip"},
      {"a transfer encoding before chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
       "kel 的响应用了未请求的编码 gzip, chunked"},
  };
  for (const auto& c : cases) {
    const auto result = accounts::read_http_answer(c.answer);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_TRUE(result.error().starts_with(c.start)) << c.name << ": " << result.error();
  }
  // Identity is no encoding; the header's name and value in any letter case.
  EXPECT_EQ(accounts::read_http_answer("HTTP/1.1 200 OK\r\ncontent-ENCODING: Identity\r\n\r\nbody").value(), "body");
}

TEST(ReadHttpAnswer, ChunkedBodies) {
  const std::string ok_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"two chunks and an extension", ok_head + "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\n\r\n", true, "hello world"},
      {"no end line", ok_head + "5\r\nhello", false, "chunk 头不完整"},
      {"size not hexadecimal", ok_head + "zz\r\n", false, "坏 chunk 长度 zz"},
      {"chunk shorter than its size", ok_head + "9\r\nhello\r\n", false, "chunk 体不完整"},
      {"a sign is no size", ok_head + "-1\r\nx", false, "坏 chunk 长度 -1"},
      {"a size beyond 64 bits", ok_head + "10000000000000000\r\n", false, "坏 chunk 长度 10000000000000000"},
      {"upper-case hexadecimal", ok_head + "A\r\n0123456789\r\n0\r\n\r\n", true, "0123456789"},
      {"trailers after the last chunk ignored", ok_head + "1\r\nx\r\n0\r\nX-Trailer: y\r\n\r\n", true, "x"},
      {"any letter case of the header", "HTTP/1.1 200 OK\r\ntransfer-ENCODING: Chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n",
       true, "z"},
      {"a failed status still decodes its chunks",
       "HTTP/1.1 503 Busy\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nbusy\r\n0\r\n\r\n", false, "busy"},
      {"a chunk failure wins over the status",
       "HTTP/1.1 503 Busy\r\nTransfer-Encoding: chunked\r\n\r\nq\r\n", false, "坏 chunk 长度 q"},
  };
  expect_answers(cases);
}

// A body shorter than the length its head announced was cut off: the call fails, whatever the
// status; one longer is read to its length. Without a length the body runs to the close.
TEST(ReadHttpAnswer, TheBodyIsItsContentLength) {
  const std::string body(20, 'x');
  const Case cases[] = {
      {"cut before its length", "HTTP/1.1 200 OK\r\nContent-Length: 62\r\n\r\n" + body, false,
       "响应不完整：收到 20 字节，Content-Length 为 62"},
      {"the length counts bytes, not characters", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n你好", false,
       "响应不完整：收到 6 字节，Content-Length 为 7"},
      {"a failed status cut short", "HTTP/1.1 500 Error\r\nContent-Length: 30\r\n\r\n" + body, false,
       "响应不完整：收到 20 字节，Content-Length 为 30"},
      {"any letter case, blanks around the value", "HTTP/1.1 200 OK\r\ncontent-LENGTH:  21 \r\n\r\n" + body, false,
       "响应不完整：收到 20 字节，Content-Length 为 21"},
      {"exactly its length", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + body, true, body},
      {"longer than its length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n" + body, true, "xxxxx"},
      {"no length: to the close", "HTTP/1.1 200 OK\r\n\r\n" + body, true, body},
      {"a header that merely ends with the name", "HTTP/1.1 200 OK\r\nX-Content-Length: 99\r\n\r\n" + body, true, body},
  };
  expect_answers(cases);
}

// A server counts a chunk's size in the bytes it sends, and may cut a chunk inside a
// character; the text is made of the body once its chunks are joined.
TEST(ReadHttpAnswer, ChunkSizesCountTheBytesSent) {
  const std::string ok_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"a character cut across two chunks", ok_head + "2\r\n\xE4\xBD\r\n4\r\n\xA0\xE5\xA5\xBD\r\n0\r\n\r\n", true,
       "你好"},
      {"a character cut across chunks of one byte each",
       ok_head + "1\r\n\xE5\r\n1\r\n\xA5\r\n1\r\n\xBD\r\n0\r\n\r\n", true, "好"},
      {"an invalid byte inside a chunk", ok_head + "3\r\na\xFF" "b\r\n0\r\n\r\n", true, "a\xEF\xBF\xBD" "b"},
      {"a size field that is no text", ok_head + "g\xFF\r\nx", false, "坏 chunk 长度 g\xEF\xBF\xBD"},
  };
  expect_answers(cases);
}

// The answer read as its bytes come, in pieces of any size, is the answer read whole; the
// reader says when it is complete, before the close.
TEST(HttpAnswerReader, ReadsPiecesAndKnowsWhenTheAnswerEnds) {
  const std::string answer = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\n\r\n";
  for (std::size_t piece = 1; piece <= 7; ++piece) {
    accounts::HttpAnswerReader reader;
    bool complete = false;
    for (std::size_t at = 0; at < answer.size() && !complete; at += piece) {
      complete = reader.feed(std::string_view(answer).substr(at, piece));
      EXPECT_EQ(complete, at + piece >= answer.size()) << piece << " " << at;
    }
    EXPECT_EQ(reader.finish().value(), "hello world") << piece;
  }
}

}  // namespace
