#pragma once
// The page of every web view: a page's confirmation (window.confirm) is asked in the program's
// own dialog, titled with the program's name and with 确定 / 取消, instead of the engine's
// "JavaScript Confirm - <address>" box with English buttons.

#include <QWebEnginePage>

namespace gui {

class ProgramPage : public QWebEnginePage {
  Q_OBJECT
 public:
  /// `view` is the widget the dialogs belong to (they are modal to its window).
  explicit ProgramPage(QWidget* view);

 protected:
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;

 private:
  QWidget* view_;
};

}  // namespace gui
