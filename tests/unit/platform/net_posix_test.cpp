#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "platform/net.h"
#include "support/test_support.h"

namespace {

using test_support::TcpListener;

TEST(TcpConnect, RefusedPortGivesTheSystemsText) {
  TcpListener listener;
  const std::uint16_t port = listener.port();
  listener.close();
  auto refused = platform::tcp_connect("127.0.0.1", port, std::chrono::milliseconds(120));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Connection refused");
}

// A Linux listener that never accepts drops new connection requests once its queue is full, so
// the attempt neither succeeds nor is refused: only the time-out ends it.
TEST(TcpConnect, TimeOutEndsAnUnansweredAttempt) {
  TcpListener listener(0, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(listener.port());
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  auto result = platform::tcp_connect("127.0.0.1", listener.port(), std::chrono::milliseconds(120));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  for (int fd : fillers) ::close(fd);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Connection timed out");
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
