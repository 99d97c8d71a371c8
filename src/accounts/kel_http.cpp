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

namespace {

using Clock = std::chrono::steady_clock;

// Runs the socket's pending operation until it completes or `until` passes. Past it the
// socket is closed, so that the cancelled operation completes too; false then.
bool finished_by(asio::io_context& io, asio::ip::tcp::socket& socket, Clock::time_point until) {
  io.restart();
  io.run_until(until);
  if (io.stopped()) return true;
  asio::error_code ignored;
  socket.close(ignored);
  io.run();
  return false;
}

}  // namespace

core::Result<std::string> kel_http_get(std::uint16_t port, std::string_view path, const KelHttpTimes& times) {
  // One deadline for the whole exchange: the connect and the send count against it as the
  // reads do, so no server can hold the call longer, however it stalls.
  const auto deadline = Clock::now() + times.deadline;
  const std::string seconds = std::to_string(times.deadline.count());
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  asio::error_code error;
  socket.async_connect({asio::ip::address_v4::loopback(), port}, [&](const asio::error_code& result) { error = result; });
  if (!finished_by(io, socket, deadline)) return core::fail("连接 kel 超时（" + seconds + " 秒）");
  if (error) return core::fail("连接 kel(127.0.0.1:" + std::to_string(port) + ") 失败：" + error.message());

  const std::string request = kel_request_text(port, path);
  asio::async_write(socket, asio::buffer(request), [&](const asio::error_code& result, std::size_t) { error = result; });
  if (!finished_by(io, socket, deadline)) return core::fail("发送请求超时（" + seconds + " 秒）");
  if (error) return core::fail("发送请求失败：" + error.message());

  // Each wait for data is limited on its own, as a socket receive time-out would be, and none
  // reaches past the deadline: a server that sends a byte now and then holds the call no
  // longer than a silent one.
  HttpAnswerReader reader;
  std::size_t received_in_all = 0;
  char chunk[8192];
  while (true) {
    const bool deadline_first = deadline - Clock::now() < times.receive_timeout;
    std::size_t received = 0;
    socket.async_read_some(asio::buffer(chunk), [&](const asio::error_code& result, std::size_t n) {
      error = result;
      received = n;
    });
    if (!finished_by(io, socket, deadline_first ? deadline : Clock::now() + times.receive_timeout)) {
      if (deadline_first) return core::fail("读取响应失败：" + seconds + " 秒内未读完响应");
      return core::fail("读取响应失败：" + asio::error_code(asio::error::timed_out).message());
    }
    // The answer is held whole until it is complete: past the limit the call ends at once.
    if (received > kKelAnswerLimit - received_in_all) return core::fail("读取响应失败：响应超过 16 MiB");
    received_in_all += received;
    // A complete answer ends the exchange, though the server keep the connection open.
    if (reader.feed(std::string_view(chunk, received))) break;
    if (error == asio::error::eof || error == asio::error::shut_down) break;
    if (error) return core::fail("读取响应失败：" + error.message());
  }
  return reader.finish();
}

}  // namespace accounts
