#pragma once
// The token-usage dashboard: a node scanner and its page, started from the tray.

#include "core/result.h"

namespace gui {

/// Starts "scan.mjs" with node and opens "dashboard.html" from the first folder "token-meter"
/// that holds both (the installed data folder, the one beside the checkout, the one beside the
/// executable). Fails with a text for the user when no folder holds the dashboard (it names the
/// folders looked at), or when node or the page cannot be started (both are tried). Blocks while
/// the opener is watched: not for the GUI thread.
core::Status open_token_meter();

}  // namespace gui
