/*
 * Resolves the host, tries its addresses on an event loop local to the call, and closes a
 * successful connection without exchanging data. The resolve call blocks before the loop runs, so
 * the time-out covers the connecting alone.
 */
#include <asio.hpp>

#include "platform/net.h"

namespace platform {

core::Status tcp_connect(const std::string& host, std::uint16_t port,
                         std::optional<std::chrono::milliseconds> timeout) {
  asio::io_context io;
  asio::error_code error;
  asio::ip::tcp::resolver resolver(io);
  const auto endpoints = resolver.resolve(host, std::to_string(port), error);
  if (error) return core::fail(error.message());

  // The attempt runs asynchronously so that a time-out can cancel it.
  asio::ip::tcp::socket socket(io);
  bool connected = false;
  asio::async_connect(socket, endpoints,
                      [&](const asio::error_code& result, const asio::ip::tcp::endpoint&) {
                        error = result;
                        connected = !result;
                      });
  if (timeout) {
    io.run_for(*timeout);
    // The loop stops by itself once the connect handler has run and no work is left. Still not
    // stopped after run_for, it has an attempt pending, so the time ran out.
    if (!io.stopped()) {
      socket.close();
      return core::fail(asio::error_code(asio::error::timed_out).message());
    }
  } else {
    io.run();
  }
  if (!connected) return core::fail(error ? error.message() : "connection failed");
  asio::error_code ignored;
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  return core::ok_status();
}

}  // namespace platform
