/*
 * Sets up the web view, its bridge and its entry in the host before loading the address, and turns
 * a close request into hiding or minimizing.
 */
#include "gui/main_window.h"

#include <QCloseEvent>
#include <QSystemTrayIcon>

#include "gui/bridge_host.h"
#include "gui/web_bridge.h"
#include "gui/web_view.h"

namespace gui {

MainWindow::MainWindow(const QUrl& address, BridgeHost& host) : view_(new WebView(this)) {
  setWindowTitle(QStringLiteral("鹿灯 Pellmar"));
  setCentralWidget(view_);
  resize(1366, 850);
  setMinimumSize(960, 600);
  new WebBridge(view_->page(), "main", host, {QStringLiteral(":/pellmar/scripts/main_window.js")});
  host.add_window("main", this);
  view_->load(address);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Refusing the event keeps the window open to Qt, so it can be shown again later.
  event->ignore();
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    hide();
  } else {
    showMinimized();
  }
}

}  // namespace gui
