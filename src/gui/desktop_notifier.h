#pragma once
// Desktop notifications through the freedesktop Notifications service on the session bus.

#include <QString>

namespace gui {

/// Sends one notification with the application's name; failures are ignored (the call is
/// asynchronous and its answer is not awaited). Call on the event-loop thread.
void show_desktop_notification(const QString& title, const QString& body);

}  // namespace gui
