#include <gtest/gtest.h>

#include "shell/proxy.h"
#include "support/test_support.h"

namespace {

using test_support::TcpListener;

// Two local proxies on 7890 and 1080: the process's answer is the earlier port in the probe list.
TEST(ProxyProbe, FixedPortsGiveTheFirstListeningOne) {
  for (std::uint16_t busy : {7897, 8888, 10808, 10809}) {
    if (!TcpListener(busy, 8).listening()) GTEST_SKIP() << "port " << busy << " is in use on this machine";
  }
  TcpListener late(1080, 8);
  TcpListener early(7890, 8);
  if (!late.listening() || !early.listening()) GTEST_SKIP() << "port 7890 or 1080 is in use on this machine";
  test_support::set_env("CV_PROXY", std::nullopt);
  // The desktop's own setting of this machine must not decide: a store of defaults only (the
  // registry of the Windows tests' own prefix holds no proxy).
  test_support::set_env("GSETTINGS_BACKEND", "memory");
  EXPECT_EQ(shell::detected_proxy(), "http://127.0.0.1:7890");
  late.close();
  early.close();
  // The answer is kept for the life of the process.
  EXPECT_EQ(shell::detected_proxy(), "http://127.0.0.1:7890");
}

}  // namespace
