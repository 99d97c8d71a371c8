#include "shell/agent_server.h"

namespace shell {

// No shell in between: the texts reach node as arguments, whatever they hold.
std::pair<std::string, std::vector<std::string>> server_command(const ServerSettings& settings) {
  return {"node", {"apps/cli/lib/bin.js", "web", "--host", settings.host_text, "--port",
                   settings.port_text, "--no-open"}};
}

}  // namespace shell
