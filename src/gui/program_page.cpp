#include "gui/program_page.h"

#include <QCoreApplication>
#include <QPointer>

#include "gui/page_scheme.h"

namespace gui {
namespace {

/// The origin as the dialog names it; empty for the program's own pages.
QString shown_origin(const QUrl& origin) {
  if (origin.scheme() == QLatin1String(kPageScheme)) return {};
  const QString text =
      origin.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
  return text.isEmpty() ? QStringLiteral("来源不明") : text;
}

}  // namespace

ProgramPage::ProgramPage(QWidget* view) : QWebEnginePage(view), view_(view) {
  // A new document starts with no dialog asked and none stopped.
  connect(this, &QWebEnginePage::loadStarted, this, [this] {
    asked_ = 0;
    stopped_ = false;
  });
  // The exit's last steps still run the event loop (for work that is finishing), where a page
  // that asks again would hold the exit with a dialog nobody waits for.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { quitting_ = true; });
}

bool ProgramPage::ask(PageDialogKind kind, const QUrl& origin, const QString& message, const QString& default_text,
                      QString* text) {
  if (quitting_ || stopped_) return false;
  PageDialogRequest request{kind, shown_origin(origin), message, default_text, false};
  // From another origin's second dialog on, the user may stop them (the program's own pages
  // ask only what the user started).
  if (!request.origin.isEmpty()) request.offer_stop = asked_++ > 0;
  // The dialog belongs to the view, which may go (with this page) while the dialog waits.
  const QPointer<ProgramPage> page(this);
  const QPointer<PageDialog> dialog = new PageDialog(request, view_);
  bool answered = false;
  connect(dialog, &QDialog::finished, this, [&answered] { answered = true; });
  const bool accepted = dialog->exec() == QDialog::Accepted;
  if (!page || !dialog) return false;
  // A dialog that ends unanswered was ended by the program's exit (which ends every event loop
  // and, until the last one has returned, any new one at once): a page that asks again in a
  // loop would otherwise flash dialogs as fast as it can until the process is gone.
  if (!answered) quitting_ = true;
  if (dialog->stop_asked()) stopped_ = true;
  if (text) *text = dialog->text();
  delete dialog.data();
  return accepted;
}

void ProgramPage::javaScriptAlert(const QUrl& origin, const QString& message) {
  ask(PageDialogKind::Alert, origin, message, {}, nullptr);
}

bool ProgramPage::javaScriptConfirm(const QUrl& origin, const QString& message) {
  return ask(PageDialogKind::Confirm, origin, message, {}, nullptr);
}

bool ProgramPage::javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                                   QString* result) {
  return ask(PageDialogKind::Prompt, origin, message, default_value, result);
}

}  // namespace gui
