#pragma once
// A web view whose inspector opens from its context menu or with F12, and whose page's requests
// for a new window go to the system browser (http and https only) instead of a window.

#include <QPointer>
#include <QWebEngineView>

namespace gui {

class WebView : public QWebEngineView {
  Q_OBJECT
 public:
  explicit WebView(QWidget* parent = nullptr);
  /// Opens (or raises) the developer tools window of this view.
  void open_inspector();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QPointer<QWebEngineView> inspector_;
};

}  // namespace gui
