#pragma once
// The program's own dialog for a page's alert, confirm and prompt: the program's name as its
// title, the page's text drawn as plain text with its line breaks (never as markup or links),
// the asking page's origin named when it is not one of the program's own pages, and a box that
// stops a page that keeps opening dialogs.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;

namespace gui {

/// Which of the engine's three dialogs a page opened.
enum class PageDialogKind { Alert, Confirm, Prompt };

/// What a page asks.
struct PageDialogRequest {
  PageDialogKind kind = PageDialogKind::Confirm;
  QString origin;        ///< the asking page's origin as shown; empty for the program's own pages
  QString message;       ///< the page's text, shown as it stands
  QString default_text;  ///< what a prompt's field holds at first
  bool offer_stop = false;  ///< whether the box that stops the page's further dialogs is shown
};

/// The dialog of one request, modal while it is asked: 确定 (also Return) accepts, 取消 (also
/// Escape and closing it) cancels; an alert has 确定 alone.
class PageDialog : public QDialog {
  Q_OBJECT
 public:
  PageDialog(const PageDialogRequest& request, QWidget* parent);
  /// The prompt's field as the user left it; empty for the other kinds.
  QString text() const;
  /// Whether the user ticked the box that stops the page's further dialogs.
  bool stop_asked() const;

 private:
  QLineEdit* field_ = nullptr;
  QCheckBox* stop_ = nullptr;
};

}  // namespace gui
