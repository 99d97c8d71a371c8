#include "accounts/kel_http.h"

#include <asio.hpp>

#include "accounts/http_response.h"
#include "core/home_dir.h"
#include "shell/agent_server.h"

namespace accounts {

std::uint16_t kel_port() {
  const auto text = core::environment_text("KEL_PORT");
  if (!text) return 3080;
  return shell::parse_port(*text).value_or(3080);
}

std::string kel_request_text(std::uint16_t port, std::string_view path) {
  std::string request = "GET ";
  request.append(path);
  request += " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
             "\r\nConnection: close\r\nAccept: application/json\r\n\r\n";
  return request;
}

core::Result<std::string> kel_http_get(std::uint16_t port, std::string_view path, const KelHttpTimes& times) {
  const auto deadline = std::chrono::steady_clock::now() + times.deadline;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code error;
  socket.connect({asio::ip::address_v4::loopback(), port}, error);
  if (error) return core::fail("连接 kel(127.0.0.1:" + std::to_string(port) + ") 失败：" + error.message());

  asio::write(socket, asio::buffer(kel_request_text(port, path)), error);
  if (error) return core::fail("发送请求失败：" + error.message());

  // Each wait for data is limited on its own, as a socket receive time-out would be, and none
  // reaches past the deadline of the whole exchange: a server that sends a byte now and then
  // holds the call no longer than a silent one.
  std::string answer;
  char chunk[8192];
  while (true) {
    const bool deadline_first = deadline - std::chrono::steady_clock::now() < times.receive_timeout;
    std::size_t received = 0;
    asio::error_code read_error;
    socket.async_read_some(asio::buffer(chunk), [&](const asio::error_code& result, std::size_t n) {
      read_error = result;
      received = n;
    });
    io.restart();
    if (deadline_first) io.run_until(deadline);
    else io.run_for(times.receive_timeout);
    if (!io.stopped()) {
      socket.close(error);
      io.run();  // completes the cancelled read
      if (deadline_first) {
        return core::fail("读取响应失败：" + std::to_string(times.deadline.count()) + " 秒内未读完响应");
      }
      return core::fail("读取响应失败：" + asio::error_code(asio::error::timed_out).message());
    }
    // The answer is held whole until it is parsed: past the limit the call ends at once.
    if (received > kKelAnswerLimit - answer.size()) return core::fail("读取响应失败：响应超过 16 MiB");
    answer.append(chunk, received);
    if (read_error == asio::error::eof || read_error == asio::error::shut_down) break;
    if (read_error) return core::fail("读取响应失败：" + read_error.message());
  }
  return read_http_answer(answer);
}

}  // namespace accounts
