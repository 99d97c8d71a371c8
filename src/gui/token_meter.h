#pragma once
// The token-usage dashboard: a node scanner and its page, started from the tray.

namespace gui {

/// Starts "scan.mjs" with node and opens "dashboard.html" from the first folder "token-meter"
/// that holds both (the installed data folder, the one beside the checkout, the one beside the
/// executable); does nothing when none does. Start failures are ignored.
void open_token_meter();

}  // namespace gui
