/*
 * Logs close requests and activation changes through an event filter, and destruction through the
 * window's own destroyed signal.
 */
#include "gui/account_window_events.h"

#include <QEvent>
#include <QWidget>

#include "core/shell_log.h"

namespace gui {

namespace {

class AccountWindowEventLogger : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      // The filter runs before the window handles the close, so a close that the window then
      // refuses is logged too.
      case QEvent::Close: core::append_log_line("账号窗口事件: CloseRequested"); break;
      case QEvent::WindowActivate: core::append_log_line("账号窗口事件: Focused(true)"); break;
      case QEvent::WindowDeactivate: core::append_log_line("账号窗口事件: Focused(false)"); break;
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void log_account_window_events(QWidget* window) {
  // The window is the filter's parent and deletes it.
  window->installEventFilter(new AccountWindowEventLogger(window));
  QObject::connect(window, &QObject::destroyed, [] { core::append_log_line("账号窗口事件: Destroyed"); });
}

}  // namespace gui
