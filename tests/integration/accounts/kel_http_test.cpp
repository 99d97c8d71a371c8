// kel_http_get against small local servers on real sockets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "accounts/kel_http.h"
#include "integration/accounts/accounts_support.h"

namespace {

using accounts_test::LocalServer;
using std::chrono::milliseconds;

using accounts_test::answer;

// A server that reads the request and sends `parts` with a pause between them, then closes.
std::unique_ptr<LocalServer> answering(std::vector<std::string> parts, milliseconds pause = milliseconds(0),
                                       std::string* request = nullptr, std::mutex* request_mutex = nullptr) {
  return std::make_unique<LocalServer>([=](int socket) {
    const std::string got = accounts_test::read_request(socket);
    if (request != nullptr) {
      std::lock_guard lock(*request_mutex);
      *request = got;
    }
    for (const auto& part : parts) {
      accounts_test::send_all(socket, part);
      std::this_thread::sleep_for(pause);
    }
  });
}

TEST(KelHttpGet, SendsTheExactRequestAndReadsTheBody) {
  std::string request;
  std::mutex mutex;
  auto server = answering({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"phase\":\"idle\",\"名\":1}"},
                          milliseconds(0), &request, &mutex);
  EXPECT_EQ(answer(accounts::kel_http_get(server->port(), "/xiaoai-notify/login/status")),
            "OK:{\"phase\":\"idle\",\"名\":1}");
  std::lock_guard lock(mutex);
  EXPECT_EQ(request, "GET /xiaoai-notify/login/status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                         "\r\nConnection: close\r\nAccept: application/json\r\n\r\n");
}

TEST(KelHttpGet, AnswersOfTheServer) {
  struct Case {
    std::vector<std::string> parts;
    std::string answer;
  } cases[] = {
      {{"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"}, "ERR:not found"},
      {{"HTTP/1.1 204 No Content\r\n\r\n"}, "OK:"},
      // The status is the code after the version, not a " 2" anywhere in the line.
      {{"HTTP/1.1 500 2FA required\r\n\r\n{\"error\":\"2fa\"}"}, "ERR:{\"error\":\"2fa\"}"},
      {{}, "ERR:响应缺少头部"},
      // Pieces that split the head, a chunk header and a chunk's data.
      {{"HTTP/1.1 200 OK\r\nTransfer-", "Encoding: chunked\r\n\r\n5\r", "\nhel", "lo\r\n6;x=1\r\n world\r\n0\r\n\r\n"},
       "OK:hello world"},
      {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello"}, "ERR:chunk 头不完整"},
      {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}, "ERR:坏 chunk 长度 zz"},
      {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nhello\r\n"}, "ERR:chunk 体不完整"},
      // The server closes before the length it announced.
      {{"HTTP/1.1 200 OK\r\nContent-Length: 62\r\n\r\n", "{\"phase\":\"ok\",\"devic"}, "ERR:响应不完整：收到 20 字节，Content-Length 为 62"},
  };
  for (const auto& c : cases) {
    auto server = answering(c.parts, milliseconds(20));
    EXPECT_EQ(answer(accounts::kel_http_get(server->port(), "/x")), c.answer) << core::Json(c.parts);
  }
}

// The forms an HTTP/1.1 server may answer in, read as HTTP reads them.
TEST(KelHttpGet, TheAnswerIsReadAsHttpFramesIt) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    std::string answer;
  } cases[] = {
      {"a body longer than its Content-Length is read to its length",
       {"HTTP/1.1 200 OK\r\nContent-Length: 14\r\n\r\n{\"phase\":\"ok\"}TRAILING"}, "OK:{\"phase\":\"ok\"}"},
      {"a second answer after the first is not read",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 500 Error\r\nContent-Length: 3\r\n\r\nbad"}, "OK:ok"},
      {"a malformed Content-Length is an error, not a short body",
       {"HTTP/1.1 200 OK\r\nContent-Length: 9x\r\n\r\n{\"a\":1}"}, "ERR:响应头无效："},
      {"two different Content-Lengths are an error",
       {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"}, "ERR:响应头无效："},
      {"chunked without a blank after the colon", {"HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
       "OK:hello"},
      {"a header that mentions chunked is not chunked", {"HTTP/1.1 200 OK\r\nX-Note: transfer-encoding: chunked\r\n\r\n5\r\nhello"},
       "OK:5\r\nhello"},
      {"a content encoding that was not asked for",
       {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08"}, "ERR:kel 的响应用了未请求的编码 gzip"},
      {"a transfer encoding other than chunked",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n1\r\nz\r\n0\r\n\r\n"}, "ERR:kel 的响应用了未请求的编码 gzip, chunked"},
      {"a 100 answer before the real one", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}, "OK:ok"},
      {"a 103 answer with headers before the real one",
       {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone"}, "ERR:gone"},
      {"an error status with an empty body names the status", {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"},
       "ERR:kel 返回 HTTP 502 Bad Gateway"},
      // White space between a field's name and its colon is refused (RFC 9112 section 5.1):
      // read past, the encoding would go unseen.
      {"a blank before a content encoding's colon",
       {"HTTP/1.1 200 OK\r\nContent-Encoding : gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08"},
       "ERR:响应头无效：字段名 Content-Encoding 与冒号之间有空白"},
      {"a blank before a transfer encoding's colon", {"HTTP/1.1 200 OK\r\nTransfer-Encoding : gzip\r\n\r\n\x1f\x8b\x08"},
       "ERR:响应头无效：字段名 Transfer-Encoding 与冒号之间有空白"},
      {"a tab before an ordinary field's colon", {"HTTP/1.1 200 OK\r\nX-Note\t: a\r\nContent-Length: 2\r\n\r\nok"},
       "ERR:响应头无效：字段名 X-Note 与冒号之间有空白"},
      {"an empty content encoding is none", {"HTTP/1.1 200 OK\r\nContent-Encoding:\r\nContent-Length: 3\r\n\r\nabc"}, "OK:abc"},
      // Interim answers only, then the close: the final answer never came.
      {"a 101 answer", {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "\x81\x05hello"},
       "ERR:kel 只返回了 HTTP 101 Switching Protocols，没有最终答复"},
      {"a lone 100 answer", {"HTTP/1.1 100 Continue\r\n\r\n"}, "ERR:kel 只返回了 HTTP 100 Continue，没有最终答复"},
      // 1xx, 204 and 304 answers have no body, whatever their head says.
      {"a 100 answer with a length", {"HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"},
       "OK:ok"},
      {"a 204 answer with a body", {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello"}, "OK:"},
      {"a 304 answer with a body", {"HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\nhello"}, "ERR:kel 返回 HTTP 304 Not Modified"},
      // The chunk faults by name.
      {"a chunk size line cut short", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5"}, "ERR:chunk 头不完整"},
      {"a chunk size line cut after a chunk", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1a"},
       "ERR:chunk 头不完整"},
      {"chunk lines ended by a line feed alone", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\nhello\n0\n\n"},
       "ERR:chunk 头不完整"},
      {"a chunk's data without its line end", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello world\r\n0\r\n\r\n"},
       "ERR:chunk 体之后缺少 CRLF"},
  };
  for (const auto& c : cases) {
    auto server = answering(c.parts, milliseconds(20));
    const std::string got = answer(accounts::kel_http_get(server->port(), "/x"));
    // An answer ending in "：" is the start of a text that names the parser's finding.
    if (c.answer.ends_with("：")) {
      EXPECT_TRUE(got.starts_with(c.answer)) << c.name << ": " << got;
    } else {
      EXPECT_EQ(got, c.answer) << c.name;
    }
  }
}

// An answer complete by its length is the answer, though the server keeps the connection
// open: the call does not wait for a close (here the wait would fail by the receive time-out).
TEST(KelHttpGet, AKeptAliveConnectionEndsWithTheAnswer) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto server = std::make_unique<LocalServer>([done](int socket) {
    accounts_test::read_request(socket);
    accounts_test::send_all(socket, "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok");
    for (int i = 0; i < 500 && !*done; ++i) std::this_thread::sleep_for(milliseconds(20));
  });
  EXPECT_EQ(answer(accounts::kel_http_get(server->port(), "/x", {.receive_timeout = milliseconds(3000)})), "OK:ok");
  *done = true;
}

TEST(KelHttpGet, TheReceiveTimeOutLimitsEachWaitNotTheWhole) {
  // Silent past the time-out: a read failure, long before the server would close (the margin
  // holds on a loaded machine).
  auto silent = answering({"HTTP/1.1 200 OK\r\n"}, milliseconds(3000));
  const auto started = std::chrono::steady_clock::now();
  const auto result = accounts::kel_http_get(silent->port(), "/x", {.receive_timeout = milliseconds(300)});
  EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds(2700));
  EXPECT_EQ(answer(result), "ERR:读取响应失败：Connection timed out");

  // Data that keeps coming within each wait is read to the end, however long it takes in all.
  auto trickle = answering({"HTTP/1.1 200 OK\r\n", "\r\n", "a", "b", "c"}, milliseconds(150));
  EXPECT_EQ(answer(accounts::kel_http_get(trickle->port(), "/x", {.receive_timeout = milliseconds(400)})), "OK:abc");
}

TEST(KelHttpGet, ADripOfBytesEndsAtTheDeadlineOfTheWholeExchange) {
  // One byte at a time, each well within the receive time-out, for far longer than the deadline
  // (until the client has gone).
  auto server = std::make_unique<LocalServer>([](int socket) {
    accounts_test::read_request(socket);
    accounts_test::send_all(socket, "HTTP/1.1 200 OK\r\n\r\n");
    for (int i = 0; i < 40 && ::send(socket, "x", 1, MSG_NOSIGNAL) == 1; ++i) {
      std::this_thread::sleep_for(milliseconds(200));
    }
  });
  const auto started = std::chrono::steady_clock::now();
  const auto result =
      accounts::kel_http_get(server->port(), "/x", {.receive_timeout = milliseconds(5000), .deadline = std::chrono::seconds(1)});
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answer(result), "ERR:读取响应失败：1 秒内未读完响应");
  EXPECT_GE(waited, milliseconds(1000));
  EXPECT_LT(waited, milliseconds(5000));  // long before the server's 8 s, also on a loaded machine

  // An answer complete within the deadline is read as before.
  auto quick = answering({"HTTP/1.1 200 OK\r\n\r\n", "a", "b"}, milliseconds(100));
  EXPECT_EQ(answer(accounts::kel_http_get(quick->port(), "/x", {.deadline = std::chrono::seconds(5)})), "OK:ab");
}

// The deadline of the whole exchange also covers its connect and its send. Each call runs
// with a short deadline and is let go by the test should it hold on past it.
TEST(KelHttpGet, AConnectThatIsNeverAcceptedEndsAtTheDeadline) {
  // A listener that accepts nothing, its queue filled by one connection: the next connect's
  // handshake is never answered.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const auto started = std::chrono::steady_clock::now();
  const auto result = accounts_test::answer_within(
      milliseconds(10000),
      [port = ntohs(address.sin_port)] { return accounts::kel_http_get(port, "/x", {.deadline = std::chrono::seconds(1)}); },
      [listener] { ::shutdown(listener, SHUT_RDWR); });
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answer(result), "ERR:连接 kel 超时（1 秒）");
  EXPECT_GE(waited, milliseconds(1000));
  ::close(queued);
  ::close(listener);
}

TEST(KelHttpGet, ASendThatIsNeverReadEndsAtTheDeadline) {
  // The server takes the connection and reads nothing until the test is done (at most for
  // 15 s); the request (a long text to speak) is more than the sockets' buffers hold.
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto server = std::make_unique<LocalServer>([done](int) {
    for (int i = 0; i < 750 && !*done; ++i) std::this_thread::sleep_for(milliseconds(20));
  });
  const std::string path = "/xiaoai-notify/say?text=" + std::string(16 * 1024 * 1024, 'a');
  const auto started = std::chrono::steady_clock::now();
  const auto result = accounts_test::answer_within(
      milliseconds(10000),
      [&] { return accounts::kel_http_get(server->port(), path, {.deadline = std::chrono::seconds(1)}); }, [] {});
  const auto waited = std::chrono::steady_clock::now() - started;
  *done = true;
  EXPECT_EQ(answer(result), "ERR:发送请求超时（1 秒）");
  EXPECT_GE(waited, milliseconds(1000));
}

TEST(KelHttpGet, AnAnswerBeyondTheLimitFails) {
  const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
  auto at_limit = answering({head, std::string(accounts::kKelAnswerLimit - head.size(), 'a')});
  const auto whole = accounts::kel_http_get(at_limit->port(), "/x");
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->size(), accounts::kKelAnswerLimit - head.size());

  auto beyond = answering({head, std::string(accounts::kKelAnswerLimit - head.size() + 1, 'a')});
  EXPECT_EQ(answer(accounts::kel_http_get(beyond->port(), "/x")), "ERR:读取响应失败：响应超过 16 MiB");
}

TEST(KelHttpGet, NobodyListening) {
  const std::uint16_t port = accounts_test::free_port();
  EXPECT_EQ(answer(accounts::kel_http_get(port, "/x")),
            "ERR:连接 kel(127.0.0.1:" + std::to_string(port) + ") 失败：Connection refused");
}

}  // namespace
