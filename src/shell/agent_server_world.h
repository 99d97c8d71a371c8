#pragma once
// The real outside world of the agent server start-up: sockets, the credential store, the
// detected proxy, child processes, the clock and the console.

#include "shell/agent_server.h"

namespace shell {

/// The world the desktop application starts the agent server in.
AgentServerWorld real_agent_server_world();

}  // namespace shell
