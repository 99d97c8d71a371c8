/*
 * Builds a dialog from one request, top to bottom: an optional origin line, the message, a prompt
 * field, a stop box and the buttons. The field and the box are created only when the request calls
 * for them, and a pointer left null tells its accessor to return an empty text or false. The
 * accessors read the live widgets, so the answer must be taken before the dialog is deleted.
 */
#include "gui/page_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {
namespace {

/// A line of text as it stands: no markup read, no link made, line breaks kept; selectable so
/// that it can be copied.
QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Qt's default format guesses from the content, so a message such as "<b>hi</b>" would otherwise
  // be rendered as bold text.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setWordWrap(true);
  label->setOpenExternalLinks(false);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

}  // namespace

PageDialog::PageDialog(const PageDialogRequest& request, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("鹿灯 Pellmar"));
  auto* layout = new QVBoxLayout(this);
  if (!request.origin.isEmpty()) {
    QLabel* from = plain_label(QStringLiteral("%1 上的网页显示：").arg(request.origin), this);
    QFont bold = from->font();
    bold.setBold(true);
    from->setFont(bold);
    layout->addWidget(from);
  }
  layout->addWidget(plain_label(request.message, this));
  if (request.kind == PageDialogKind::Prompt) {
    field_ = new QLineEdit(request.default_text, this);
    layout->addWidget(field_);
  }
  if (request.offer_stop) {
    stop_ = new QCheckBox(QStringLiteral("禁止此网页再弹出对话框"), this);
    layout->addWidget(stop_);
  }
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* yes = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
  if (request.kind != PageDialogKind::Alert) buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
  yes->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  if (field_) {
    field_->setFocus();
    // With the default text selected, the first key typed replaces it.
    field_->selectAll();
  } else {
    yes->setFocus();
  }
}

QString PageDialog::text() const { return field_ ? field_->text() : QString(); }

bool PageDialog::stop_asked() const { return stop_ && stop_->isChecked(); }

}  // namespace gui
