#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "shell/proxy.h"

namespace {

// Binds 127.0.0.1:port, or gives -1 when something else holds it.
int listen_on(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Two local proxies on 7890 and 1080: the process's answer is the earlier port in the probe list.
TEST(ProxyProbe, FixedPortsGiveTheFirstListeningOne) {
  for (std::uint16_t busy : {7897, 8888, 10808, 10809}) {
    const int fd = listen_on(busy);
    if (fd < 0) GTEST_SKIP() << "port " << busy << " is in use on this machine";
    ::close(fd);
  }
  const int late = listen_on(1080);
  const int early = listen_on(7890);
  if (late < 0 || early < 0) GTEST_SKIP() << "port 7890 or 1080 is in use on this machine";
  ::unsetenv("CV_PROXY");
  // The desktop's own setting of this machine must not decide: a store of defaults only.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  EXPECT_EQ(shell::detected_proxy(), "http://127.0.0.1:7890");
  ::close(late);
  ::close(early);
  // The answer is kept for the life of the process.
  EXPECT_EQ(shell::detected_proxy(), "http://127.0.0.1:7890");
}

}  // namespace
