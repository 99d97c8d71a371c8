/*
 * Lets work on other threads reach the pages, windows, clipboard and notifications by moving each
 * request to the event-loop thread. Events, clipboard text and notifications are queued without
 * waiting, while show_window waits for its answer. Bridges and windows are registered by direct,
 * unlocked calls, so those belong on the event-loop thread as well.
 */
#include "gui/bridge_host.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>

#include "gui/aux_event_loop.h"
#include "gui/desktop_notifier.h"
#include "gui/web_bridge.h"

namespace gui {

BridgeHost::BridgeHost(GuiServices services) : services_(std::move(services)) {}

void BridgeHost::add_bridge(WebBridge* bridge) { bridges_.push_back(bridge); }

void BridgeHost::remove_bridge(WebBridge* bridge) {
  bridges_.erase(std::remove(bridges_.begin(), bridges_.end(), bridge), bridges_.end());
}

void BridgeHost::add_window(const std::string& label, QWidget* window) { windows_[label] = window; }

void BridgeHost::emit_event(const std::string& event, const core::Json& payload,
                            const std::string& window_label) {
  QMetaObject::invokeMethod(
      qApp,
      [this, event, payload, window_label] {
        // The list is read at delivery, not at the call: a bridge removed in between is skipped,
        // and one added in between still gets the event.
        for (auto* bridge : bridges_) {
          if (window_label.empty() || bridge->window_label() == window_label) {
            bridge->deliver_event(event, payload);
          }
        }
      },
      Qt::QueuedConnection);
}

bool BridgeHost::show_window(const std::string& window_label) {
  auto shown = ask_event_loop<bool>([this, window_label]() -> core::Result<bool> {
    auto found = windows_.find(window_label);
    // An entry stays after its window is destroyed; the QPointer is then null, which counts as not
    // found.
    if (found == windows_.end() || !found->second) return false;
    bring_to_front(found->second);
    return true;
  });
  // A request that could not be queued, or was dropped unrun, also reads as false.
  return shown.ok() && shown.value();
}

void BridgeHost::set_clipboard_text(const std::string& text) {
  const QString value = QString::fromStdString(text);
  QMetaObject::invokeMethod(qApp, [value] { QApplication::clipboard()->setText(value); },
                            Qt::QueuedConnection);
}

void BridgeHost::show_notification(const std::string& title, const std::string& body) {
  const QString t = QString::fromStdString(title), b = QString::fromStdString(body);
  QMetaObject::invokeMethod(qApp, [t, b] { show_desktop_notification(t, b); }, Qt::QueuedConnection);
}

void bring_to_front(QWidget* window) {
  if (!window) return;
  window->show();
  // Clears the minimised bit alone, so a window that was maximised before comes back maximised.
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->raise();
  window->activateWindow();
}

}  // namespace gui
