#include "platform/process.h"
#include "platform/system_proxy.h"

namespace platform {

// The registry tool prints the current user's Internet Settings; its exit status is not looked
// at, only what it printed.
std::optional<SystemProxySetting> read_system_proxy_setting() {
  ProcessSpec spec;
  spec.program = "reg";
  spec.args = {"query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"};
  spec.stdin_mode = InputMode::Empty;
  spec.stdout_mode = OutputMode::Capture;
  spec.stderr_mode = OutputMode::Discard;
  auto run = run_process(spec);
  if (!run.ok()) return std::nullopt;
  return parse_reg_proxy_output(run->stdout_bytes);
}

}  // namespace platform
