// A bare Qt WebEngine window that loads one address, the yardstick for the desktop
// application's start-up time: no bridge, no scripts, no tray, no agent server start. It has
// the size of the application's main window, since the page's first layout and paint grow with it.
//   bare_webengine URL
// It prints "loaded" once the page has finished loading and runs until it is ended.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QWebEngineView view;
  QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
    std::printf(ok ? "loaded\n" : "load failed\n");
    std::fflush(stdout);
  });
  view.resize(1366, 850);
  view.load(QUrl(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}
