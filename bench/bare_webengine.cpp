// A bare Qt WebEngine window that loads one address, the yardstick for the desktop
// application's start-up time and memory: no bridge, no scripts, no tray, no agent server start.
// It has the size of the application's main window, since the page's first layout and paint
// grow with it.
//   bare_webengine URL
// It prints "loaded" once the page has finished loading and runs until it is ended. Each line
// "URL WIDTH HEIGHT" on its standard input opens one more bare view of that size, a window of
// its own loading URL, and prints "loaded" again once it has: the yardstick of one auxiliary
// window.
#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

#include "bare_view.h"

namespace {

void open_view(const QUrl& url, int width, int height) {
  QWebEngineView* view = make_bare_view(width, height);
  view->load(url);
  view->show();
}

}  // namespace

int main(int argc, char** argv) {
  if (!given_one_url(argc, argv)) return 2;
  QApplication app(argc, argv);
  open_view(QUrl(QString::fromLocal8Bit(argv[1])), 1366, 850);

  QFile input;
  (void)input.open(stdin, QIODevice::ReadOnly);
  QSocketNotifier more(0, QSocketNotifier::Read);
  QObject::connect(&more, &QSocketNotifier::activated, [&] {
    const QByteArray line = input.readLine().trimmed();
    if (line.isEmpty()) {
      if (input.atEnd()) more.setEnabled(false);  // the input has ended
      return;
    }
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() != 3) return;
    open_view(QUrl(QString::fromUtf8(fields[0])), fields[1].toInt(), fields[2].toInt());
  });
  return app.exec();
}
