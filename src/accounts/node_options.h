#pragma once
// NODE_OPTIONS of the node children of the account operations (the Codex app-server and the
// ChatGPT login script).

#include "platform/process.h"

namespace accounts {

/// Sets NODE_OPTIONS to "--use-system-ca" (an inherited value is replaced, not extended), or
/// removes it when the node on the search path does not know that switch: such a node refuses
/// to start at all with it. The node is asked once per process.
void set_child_node_options(platform::ProcessSpec& spec);

}  // namespace accounts
