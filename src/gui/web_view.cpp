#include "gui/web_view.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QShortcut>

namespace gui {

WebView::WebView(QWidget* parent) : QWebEngineView(parent) {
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
