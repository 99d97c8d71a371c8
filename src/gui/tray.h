#pragma once
// The tray icon with its six-item menu.

#include <functional>

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include "core/result.h"

namespace shell {
class WindowHost;
}

namespace gui {

class BridgeHost;

class Tray : public QObject {
  Q_OBJECT
 public:
  /// Shows the icon; `show_main` brings the main window back.
  Tray(const QIcon& icon, BridgeHost& host, std::function<void()> show_main, QObject* parent);

 private:
  void on_menu_item(const QString& id);
  void on_activated(QSystemTrayIcon::ActivationReason reason);
  void open_window_on_thread(core::Status (*opener)(shell::WindowHost&),
                             const QString& failure_title);
  void run_on_thread(std::function<core::Status(shell::WindowHost*)> work, const QString& failure_title);

  BridgeHost& host_;
  std::function<void()> show_main_;
  QMenu menu_;
  QSystemTrayIcon icon_;
  bool activation_is_double_click_;
};

}  // namespace gui
