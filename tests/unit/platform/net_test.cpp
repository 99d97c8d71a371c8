/*
 * Connects to a local listener by address and by name, with and without a time-out, then checks
 * that a closed port and an unresolvable name fail.
 */
#include "platform/net.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/test_support.h"

namespace {

using test_support::TcpListener;

TEST(TcpConnect, ListeningRefusedAndResolvedNames) {
  TcpListener listener;
  ASSERT_TRUE(listener.listening());
  EXPECT_TRUE(platform::tcp_connect("127.0.0.1", listener.port()).ok());
  EXPECT_TRUE(platform::tcp_connect("127.0.0.1", listener.port(), std::chrono::milliseconds(120)).ok());
  EXPECT_TRUE(platform::tcp_connect("localhost", listener.port(), std::chrono::milliseconds(500)).ok());

  const std::uint16_t port = listener.port();
  listener.close();
  // Only a non-empty text is required, as its wording depends on the system.
  auto refused = platform::tcp_connect("127.0.0.1", port, std::chrono::milliseconds(500));
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(refused.error().empty());
  EXPECT_FALSE(platform::tcp_connect("127.0.0.1", port).ok());
}

TEST(TcpConnect, UnresolvableHostFails) {
  // The .invalid domain is reserved and never resolves, so the failure comes from the lookup.
  EXPECT_FALSE(platform::tcp_connect("no-such-host.invalid", 80, std::chrono::milliseconds(200)).ok());
}

}  // namespace
