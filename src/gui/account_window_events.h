#pragma once
// Writes the account window's close, destruction and focus changes to the shell log.

#include <QObject>

namespace gui {

/// Watches `window` until it is destroyed; never prevents anything.
void log_account_window_events(QWidget* window);

}  // namespace gui
