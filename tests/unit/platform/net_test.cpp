#include "platform/net.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// A listening socket on an ephemeral loopback port; closing it leaves the port refusing.
struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  explicit Listener(int backlog = 16) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, backlog);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

TEST(TcpConnect, ListeningRefusedAndResolvedNames) {
  Listener listener;
  EXPECT_TRUE(platform::tcp_connect("127.0.0.1", listener.port).ok());
  EXPECT_TRUE(platform::tcp_connect("127.0.0.1", listener.port, std::chrono::milliseconds(120)).ok());
  EXPECT_TRUE(platform::tcp_connect("localhost", listener.port, std::chrono::milliseconds(500)).ok());

  const std::uint16_t port = listener.port;
  listener.close();
  auto refused = platform::tcp_connect("127.0.0.1", port, std::chrono::milliseconds(120));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Connection refused");
  EXPECT_FALSE(platform::tcp_connect("127.0.0.1", port).ok());
}

TEST(TcpConnect, UnresolvableHostFails) {
  EXPECT_FALSE(platform::tcp_connect("no-such-host.invalid", 80, std::chrono::milliseconds(200)).ok());
}

// A listener that never accepts drops new connection requests once its queue is full, so the
// attempt neither succeeds nor is refused: only the time-out ends it.
TEST(TcpConnect, TimeOutEndsAnUnansweredAttempt) {
  Listener listener(0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(listener.port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  auto result = platform::tcp_connect("127.0.0.1", listener.port, std::chrono::milliseconds(120));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  for (int fd : fillers) ::close(fd);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Connection timed out");
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
