// A page's dialogs as the program draws them: through the page's own overrides of the engine's
// alert, confirm and prompt, on an offscreen display, answered as a user answers them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

#include "gui/program_page.h"

namespace {

void start_application() {
  static int argc = 1;
  static char name[] = "unit_gui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  (void)app;
}

/// The program's page, with the engine's entry points of its dialogs open to the test.
class Page : public gui::ProgramPage {
 public:
  using ProgramPage::ProgramPage;
  using ProgramPage::javaScriptAlert;
  using ProgramPage::javaScriptConfirm;
  using ProgramPage::javaScriptPrompt;
};

/// One label of a dialog as it was drawn.
struct SeenLabel {
  QString text;
  Qt::TextFormat format;
  bool opens_links;
  bool links_clickable;
};

/// What the test saw of the dialog that a call opened.
struct Seen {
  bool shown = false;
  QString title;
  std::vector<SeenLabel> labels;
  bool stop_box = false;
  QStringList buttons;

  bool has_label(const QString& text) const {
    return std::any_of(labels.begin(), labels.end(), [&](const SeenLabel& l) { return l.text == text; });
  }
  std::string all_text() const {
    QStringList texts;
    for (const auto& label : labels) texts << label.text;
    return texts.join(" | ").toStdString();
  }
};

/// Counts the dialogs that are shown, also one that is gone before an event loop could run.
class ShownDialogs : public QObject {
 public:
  ShownDialogs() { qApp->installEventFilter(this); }
  ~ShownDialogs() override { qApp->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QDialog*>(watched)) ++count;
    return false;
  }
};

/// Runs `call`, which opens a dialog and waits for its answer; once the dialog is shown, notes
/// what it draws and lets `answer` act on it as a user would. A call that shows no dialog, not
/// even for a moment, leaves `shown` false.
Seen while_open(const std::function<void()>& call, const std::function<void(QWidget*)>& answer) {
  Seen seen;
  const ShownDialogs shown;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || !dialog->isVisible() || seen.shown) return;
    seen.shown = true;
    seen.title = dialog->windowTitle();
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
      seen.labels.push_back({label->text(), label->textFormat(), label->openExternalLinks(),
                             bool(label->textInteractionFlags() & Qt::LinksAccessibleByMouse)});
    }
    seen.stop_box = !dialog->findChildren<QCheckBox*>().isEmpty();
    for (const QPushButton* b : dialog->findChildren<QPushButton*>()) seen.buttons << b->text();
    answer(dialog);
    // An answer cut short by a failed assertion must not leave the call waiting.
    if (::testing::Test::HasFatalFailure()) {
      if (auto* asking = qobject_cast<QDialog*>(dialog)) asking->reject();
    }
  });
  poll.start();
  call();
  poll.stop();
  seen.shown = seen.shown || shown.count > 0;
  return seen;
}

void click(QWidget* dialog, const QString& text) {
  for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
    if (b->text() == text) return QTest::mouseClick(b, Qt::LeftButton);
  }
  ADD_FAILURE() << "no button " << text.toStdString();
}

void press(QWidget* dialog, Qt::Key key) { QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, key); }

const QUrl kServer("http://127.0.0.1:3080");
const QUrl kOwnPage("pellmar://localhost");
const QString kMarkup = QStringLiteral(
    "<h1>大标题</h1><img src=\"file:///etc/hostname\"><a href=\"file:///etc/\">打开文件</a> "
    "<a href=\"smb://example/share\">共享</a>\n第二行 <b>粗</b>");

class PageDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    start_application();
    view_ = std::make_unique<QWidget>();
    page_ = new Page(view_.get());
  }
  std::unique_ptr<QWidget> view_;
  Page* page_ = nullptr;  // the view's child
};

// The page's text is drawn as it stands: markup shows as its characters, no link exists to be
// clicked, the line break stays; a page that is not the program's own is named.
TEST_F(PageDialogs, AConfirmationDrawsThePagesMarkupAsPlainTextAndNamesItsOrigin) {
  bool answered = true;
  const Seen seen = while_open([&] { answered = page_->javaScriptConfirm(kServer, kMarkup); },
                               [](QWidget* dialog) { click(dialog, QStringLiteral("取消")); });
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, QStringLiteral("鹿灯 Pellmar"));
  EXPECT_FALSE(answered);
  EXPECT_TRUE(seen.has_label(kMarkup)) << seen.all_text();
  EXPECT_TRUE(seen.has_label(QStringLiteral("http://127.0.0.1:3080 上的网页显示："))) << seen.all_text();
  for (const auto& label : seen.labels) {
    EXPECT_EQ(label.format, Qt::PlainText) << label.text.toStdString();
    EXPECT_FALSE(label.opens_links) << label.text.toStdString();
    EXPECT_FALSE(label.links_clickable) << label.text.toStdString();
  }
  EXPECT_EQ(seen.buttons, (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
}

// The program's own pages ask in their own words (the restore's question names the workspace),
// without an origin; Return answers 确定 and Escape 取消, as in the engine's box.
TEST_F(PageDialogs, TheProgramsOwnPageIsNotNamedAndKeysAnswerAsTheEnginesBoxDoes) {
  const QString question = QStringLiteral("工作区：<b>x</b>（/tmp/ws）\n确定把整个工作区还原到备份点 abc1234（01-02 03:04 修复 <a href=x>y</a>）吗？");
  bool answered = false;
  Seen seen = while_open([&] { answered = page_->javaScriptConfirm(kOwnPage, question); },
                         [](QWidget* dialog) { press(dialog, Qt::Key_Return); });
  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(answered);
  ASSERT_EQ(seen.labels.size(), 1u) << seen.all_text();
  EXPECT_EQ(seen.labels[0].text, question);
  EXPECT_EQ(seen.labels[0].format, Qt::PlainText);

  seen = while_open([&] { answered = page_->javaScriptConfirm(kOwnPage, question); },
                    [](QWidget* dialog) { press(dialog, Qt::Key_Escape); });
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(answered);
  EXPECT_FALSE(seen.stop_box) << "the program's own pages are never offered the stop";
}

TEST_F(PageDialogs, AlertsAndPromptsAreDrawnAlike) {
  Seen seen = while_open([&] { page_->javaScriptAlert(kServer, kMarkup); },
                         [](QWidget* dialog) { press(dialog, Qt::Key_Return); });
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.title, QStringLiteral("鹿灯 Pellmar"));
  EXPECT_TRUE(seen.has_label(kMarkup)) << seen.all_text();
  for (const auto& label : seen.labels) EXPECT_EQ(label.format, Qt::PlainText) << label.text.toStdString();
  EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("确定")});

  QString result = QStringLiteral("unchanged");
  bool answered = false;
  seen = while_open([&] { answered = page_->javaScriptPrompt(kServer, kMarkup, QStringLiteral("默认"), &result); },
                    [](QWidget* dialog) {
                      QLineEdit* field = dialog->findChild<QLineEdit*>();
                      ASSERT_NE(field, nullptr);
                      EXPECT_EQ(field->text(), QStringLiteral("默认"));
                      field->setText(QStringLiteral("<i>答案</i>"));
                      click(dialog, QStringLiteral("确定"));
                    });
  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(seen.has_label(kMarkup)) << seen.all_text();
  EXPECT_TRUE(answered);
  EXPECT_EQ(result, QStringLiteral("<i>答案</i>"));
  seen = while_open([&] { answered = page_->javaScriptPrompt(kServer, QStringLiteral("?"), QString(), &result); },
                    [](QWidget* dialog) { click(dialog, QStringLiteral("取消")); });
  EXPECT_FALSE(answered);
}

// A page that asks again and again: from its second dialog on the user may stop it, and then
// every further dialog of that document answers at once, as when cancelled.
TEST_F(PageDialogs, APageThatKeepsAskingCanBeStopped) {
  Seen seen = while_open([&] { page_->javaScriptConfirm(kServer, QStringLiteral("1")); },
                         [](QWidget* dialog) { press(dialog, Qt::Key_Escape); });
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(seen.stop_box) << "a first dialog is not offered the stop";
  bool answered = true;
  seen = while_open([&] { answered = page_->javaScriptConfirm(kServer, QStringLiteral("2")); },
                    [](QWidget* dialog) {
                      QCheckBox* stop = dialog->findChild<QCheckBox*>();
                      ASSERT_NE(stop, nullptr);
                      EXPECT_EQ(stop->text(), QStringLiteral("禁止此网页再弹出对话框"));
                      stop->setChecked(true);
                      click(dialog, QStringLiteral("确定"));
                    });
  ASSERT_TRUE(seen.shown);
  EXPECT_TRUE(answered) << "the answer given with the stop counts";
  QString result = QStringLiteral("kept");
  for (int n = 0; n < 3; ++n) {
    seen = while_open(
        [&] {
          EXPECT_FALSE(page_->javaScriptConfirm(kServer, QStringLiteral("again")));
          EXPECT_FALSE(page_->javaScriptPrompt(kServer, QStringLiteral("again"), QString(), &result));
          page_->javaScriptAlert(kServer, QStringLiteral("again"));
        },
        [](QWidget* dialog) { press(dialog, Qt::Key_Escape); });
    EXPECT_FALSE(seen.shown) << "a stopped page opened a dialog";
  }
  EXPECT_EQ(result, QStringLiteral("kept"));
}

// The exit ends the event loop of an open dialog too: the call answers as cancelled, and the page,
// which may ask again at once, gets no further dialog.
TEST_F(PageDialogs, TheExitEndsAnOpenDialogAndNoOtherOpens) {
  bool answered = true;
  Seen seen = while_open([&] { answered = page_->javaScriptConfirm(kServer, QStringLiteral("留下来？")); },
                         [](QWidget*) { QCoreApplication::exit(0); });
  ASSERT_TRUE(seen.shown);
  EXPECT_FALSE(answered);
  seen = while_open([&] { answered = page_->javaScriptConfirm(kServer, QStringLiteral("再问一次")); },
                    [](QWidget* dialog) { press(dialog, Qt::Key_Return); });
  EXPECT_FALSE(seen.shown);
  EXPECT_FALSE(answered);
}

// Once the program is quitting, its event loop still runs for the work that is finishing: a page
// that asks then answers at once instead of holding the exit with a dialog.
TEST_F(PageDialogs, NoDialogOpensOnceTheProgramIsQuitting) {
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  ASSERT_EQ(QCoreApplication::exec(), 0);
  bool answered = true;
  const Seen seen = while_open([&] { answered = page_->javaScriptConfirm(kServer, QStringLiteral("留下来？")); },
                               [](QWidget* dialog) { press(dialog, Qt::Key_Return); });
  EXPECT_FALSE(seen.shown);
  EXPECT_FALSE(answered);
}

}  // namespace
