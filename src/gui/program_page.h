#pragma once
// The page of every web view: a page's alert, confirm and prompt are asked in the program's own
// dialog (PageDialog) instead of the engine's boxes with English buttons. A page that keeps
// opening dialogs can be stopped by the user for the rest of its document, and once the program
// is quitting no page opens one: each answers at once, as when cancelled.

#include <QWebEnginePage>

#include "gui/page_dialog.h"

namespace gui {

class ProgramPage : public QWebEnginePage {
  Q_OBJECT
 public:
  /// `view` is the widget the dialogs belong to.
  explicit ProgramPage(QWidget* view);

 protected:
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override;

 private:
  /// Asks in the program's dialog; false without asking when the page's dialogs are stopped or
  /// the program is quitting. `text` receives a prompt's answer.
  bool ask(PageDialogKind kind, const QUrl& origin, const QString& message, const QString& default_text,
           QString* text);

  QWidget* view_;
  int asked_ = 0;         // dialogs of other origins asked in the current document
  bool stopped_ = false;  // the user stopped the current document's dialogs
  bool quitting_ = false;
};

}  // namespace gui
