// A bare Qt WebEngine page with a QWebChannel object that answers at once, the yardstick for the
// desktop application's page bridge: the channel and its script in the page's own world, one
// object whose method returns its argument, and nothing else (no isolated world, no DOM events,
// no tokens, no grant check, no dispatcher, no worker thread).
//   bare_channel URL
// The page gets `window.__bareInvoke(text)`, a promise of the object's answer. The program prints
// "loaded" once the page has finished loading and runs until it is ended.
#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdio>

class BareAnswerer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString answer(const QString& text) { return text; }
};

namespace {

// Connects the channel once the page's document exists; calls made before it is ready wait.
constexpr char kPageScript[] = R"(
(function () {
  let ready;
  const object = new Promise(function (resolve) { ready = resolve; });
  new QWebChannel(qt.webChannelTransport, function (channel) { ready(channel.objects.bare); });
  window.__bareInvoke = function (text) {
    return object.then(function (bare) {
      return new Promise(function (resolve) { bare.answer(text, resolve); });
    });
  };
})();
)";

QString channel_library() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QWebEngineView view;
  auto* channel = new QWebChannel(&view);
  channel->registerObject(QStringLiteral("bare"), new BareAnswerer(channel));
  view.page()->setWebChannel(channel, QWebEngineScript::MainWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("bare-channel"));
  script.setSourceCode(channel_library() + "\n;" + QString::fromUtf8(kPageScript));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  view.page()->scripts().insert(script);

  QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
    std::printf(ok ? "loaded\n" : "load failed\n");
    std::fflush(stdout);
  });
  view.resize(1366, 850);
  view.load(QUrl(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}

#include "bare_channel.moc"
