/*
 * Binds every hook of AgentServerWorld to a real effect through a lambda that captures nothing, so
 * the returned object depends on no local state and may outlive this call. Building it contacts
 * nothing; the effects happen when a hook is called.
 */
#include "shell/agent_server_world.h"

#include <cstdio>
#include <thread>

#include "platform/net.h"
#include "shell/credentials.h"
#include "shell/proxy.h"

namespace shell {

namespace {

// Console lines reach a redirected stream at once, in order with the children's own output.
void print_line(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

AgentServerWorld real_agent_server_world() {
  AgentServerWorld world;
  world.connect = [](const ServerAddress& address) {
    return platform::tcp_connect(address.host, address.port, std::nullopt);
  };
  // Unreadable and blank keys are already left out, so an empty list cannot tell an unreachable
  // store from an empty one.
  world.managed_keys = [] {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& key : managed_api_keys()) keys.emplace_back(key.name, key.value);
    return keys;
  };
  world.detected_proxy = [] { return detected_proxy(); };
  world.inject_proxy_env = [](platform::ProcessSpec& spec) { inject_proxy_env(spec); };
  world.spawn = [](const platform::ProcessSpec& spec) { return platform::spawn_process(spec); };
  // The steady clock never runs backwards, so measured waits survive a change of the system time.
  world.now = [] { return std::chrono::steady_clock::now(); };
  world.sleep = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
  world.print_out = [](const std::string& line) { print_line(stdout, line); };
  world.print_err = [](const std::string& line) { print_line(stderr, line); };
  return world;
}

}  // namespace shell
