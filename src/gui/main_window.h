#pragma once
// The main window: the agent server's web UI with the main window's own script.

#include <QMainWindow>
#include <QUrl>

namespace gui {

class BridgeHost;
class WebView;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  /// Builds the window (label "main") showing `address`; not shown yet.
  MainWindow(const QUrl& address, BridgeHost& host);
  WebView* view() const { return view_; }

 protected:
  /// Closing hides the window to the tray; with no tray to come back from, it minimizes instead.
  void closeEvent(QCloseEvent* event) override;

 private:
  WebView* view_;
};

}  // namespace gui
