#include "accounts/node_options.h"

#include <mutex>

namespace accounts {
namespace {

// Node before 22.15 ends at once with "bad option" for --use-system-ca, in NODE_OPTIONS too.
bool node_knows_system_ca() {
  static std::once_flag once;
  static bool known = false;
  std::call_once(once, [] {
    platform::ProcessSpec probe;
    probe.program = "node";
    probe.args = {"--use-system-ca", "-e", ""};
    probe.env_remove = {"NODE_OPTIONS"};
    probe.stdout_mode = platform::OutputMode::Discard;
    probe.stderr_mode = platform::OutputMode::Discard;
    const auto run = platform::run_process(probe);
    // A node that cannot be started fails later with its own message; keep the switch then.
    known = !run.ok() || run->success();
  });
  return known;
}

}  // namespace

void set_child_node_options(platform::ProcessSpec& spec) {
  if (node_knows_system_ca()) {
    spec.env_set.emplace_back("NODE_OPTIONS", "--use-system-ca");
  } else {
    spec.env_remove.push_back("NODE_OPTIONS");
  }
}

}  // namespace accounts
