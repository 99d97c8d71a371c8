#pragma once
// Sign-in by GitHub's device flow: a start that asks for a user code, then polls until GitHub
// hands out the token. The only state between the calls is the pending sign-in file.

#include "shell/command.h"

namespace github {

/// Command `backup_github_device_start` {}: the DeviceLoginStart JSON text; writes the pending
/// file, readable by the user alone.
shell::CommandReply backup_github_device_start_command(const shell::CommandArgs& args,
                                                       const shell::CommandContext& context);

/// Command `backup_github_device_poll` {}: the DeviceLoginPoll JSON text ("pending",
/// "slow_down", "expired", or "done" with the login once token and login are stored).
shell::CommandReply backup_github_device_poll_command(const shell::CommandArgs& args,
                                                      const shell::CommandContext& context);

}  // namespace github
