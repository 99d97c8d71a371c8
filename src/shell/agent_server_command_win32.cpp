#include "shell/agent_server.h"

namespace shell {

// The command interpreter finds node on the search path and runs the command text.
std::pair<std::string, std::vector<std::string>> server_command(const ServerSettings& settings) {
  return {"cmd", {"/C", server_command_text(settings)}};
}

}  // namespace shell
