#include "gui/web_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QShortcut>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>

#include <thread>

#include "core/shell_log.h"
#include "gui/program_page.h"
#include "shell/web_browser.h"

namespace gui {

namespace {

// A page never gets a window of its own: what it asks to open in one goes to the system
// browser, under the rule of the open_url command, from a thread of its own (the opener is
// watched for a while). A refusal names only the scheme, since the rest of an address may carry
// what the page knows.
void open_in_browser_instead(const QUrl& url) {
  std::thread([address = url.toString(QUrl::FullyEncoded).toStdString(), scheme = url.scheme().toStdString()] {
    const auto opened = shell::open_web_url(address);
    if (!opened.ok()) core::append_log_line("新窗口请求未打开（" + scheme + "）：" + opened.error());
  }).detach();
}

}  // namespace

WebView::WebView(QWidget* parent) : QWebEngineView(parent) {
  // Before anything reaches the page: the view's page is the program's own.
  setPage(new ProgramPage(this));
  // The request is left unanswered (no openIn), and the view's createWindow builds nothing.
  connect(page(), &QWebEnginePage::newWindowRequested, this,
          [](QWebEngineNewWindowRequest& request) { open_in_browser_instead(request.requestedUrl()); });
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F12), this);
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  connect(shortcut, &QShortcut::activated, this, &WebView::open_inspector);
}

void WebView::open_inspector() {
  if (!inspector_) {
    inspector_ = new QWebEngineView();
    inspector_->setAttribute(Qt::WA_DeleteOnClose);
    inspector_->setWindowTitle(QStringLiteral("开发者工具 — ") + window()->windowTitle());
    inspector_->resize(1000, 700);
    page()->setDevToolsPage(inspector_->page());
    connect(this, &QObject::destroyed, inspector_, &QObject::deleteLater);
  }
  inspector_->show();
  inspector_->raise();
}

void WebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addSeparator();
  menu->addAction(QStringLiteral("检查（开发者工具）"), this, &WebView::open_inspector);
  menu->popup(event->globalPos());
}

}  // namespace gui
