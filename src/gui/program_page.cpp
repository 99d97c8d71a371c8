#include "gui/program_page.h"

#include <QMessageBox>
#include <QPushButton>

namespace gui {

ProgramPage::ProgramPage(QWidget* view) : QWebEnginePage(view), view_(view) {}

bool ProgramPage::javaScriptConfirm(const QUrl&, const QString& message) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("鹿灯 Pellmar"), message, QMessageBox::NoButton, view_);
  QPushButton* yes = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  QPushButton* no = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  // As the engine's own box: Return answers 确定, Escape and closing the window 取消.
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

}  // namespace gui
