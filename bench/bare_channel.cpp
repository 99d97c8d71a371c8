// A bare Qt WebEngine page with a QWebChannel object that answers at once, the yardstick for the
// desktop application's page bridge: the channel and its script in the page's own world, one
// object whose method returns its argument, and nothing else (no isolated world, no DOM events,
// no tokens, no grant check, no dispatcher, no worker thread). Two more methods take steps of
// the application's way (an answer by signal, made on a worker thread), to show what each costs.
//   bare_channel URL
// The page gets `window.__bareInvoke(text)`, a promise of the object's answer. The program prints
// "loaded" once the page has finished loading and runs until it is ended.
#include <QApplication>
#include <QFile>
#include <QThreadPool>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <cstdio>

#include "bare_view.h"

class BareAnswerer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  /// The yardstick: the call's own reply carries the answer.
  Q_INVOKABLE QString answer(const QString& text) { return text; }
  /// Steps of the application's way, to see what each costs: the answer comes back as a
  /// signal, as the application's endpoint delivers its replies...
  Q_INVOKABLE void post(const QString& text) { emit deliver(text); }
  /// ...and is made on a worker thread first, as the application's commands are.
  Q_INVOKABLE void post_from_worker(const QString& text) {
    QThreadPool::globalInstance()->start([this, text] {
      QMetaObject::invokeMethod(this, [this, text] { emit deliver(text); }, Qt::QueuedConnection);
    });
  }

 signals:
  void deliver(const QString& text);
};

namespace {

// Connects the channel once the page's document exists; calls made before it is ready wait.
// `__bareSignal(text, worker)` takes the steps' way; its answers are matched by their text.
constexpr char kPageScript[] = R"(
(function () {
  let ready;
  const object = new Promise(function (resolve) { ready = resolve; });
  const waiting = new Map();
  let next = 0;
  new QWebChannel(qt.webChannelTransport, function (channel) {
    channel.objects.bare.deliver.connect(function (text) {
      const resolve = waiting.get(text);
      waiting.delete(text);
      if (resolve) resolve(text);
    });
    ready(channel.objects.bare);
  });
  window.__bareInvoke = function (text) {
    return object.then(function (bare) {
      return new Promise(function (resolve) { bare.answer(text, resolve); });
    });
  };
  window.__bareSignal = function (text, worker) {
    return object.then(function (bare) {
      const id = text + ':' + (next++);
      return new Promise(function (resolve) {
        waiting.set(id, resolve);
        if (worker) bare.post_from_worker(id);
        else bare.post(id);
      });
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
  if (!given_one_url(argc, argv)) return 2;
  QApplication app(argc, argv);
  QWebEngineView* view = make_bare_view(1366, 850);
  auto* channel = new QWebChannel(view);
  channel->registerObject(QStringLiteral("bare"), new BareAnswerer(channel));
  view->page()->setWebChannel(channel, QWebEngineScript::MainWorld);

  QWebEngineScript script;
  script.setName(QStringLiteral("bare-channel"));
  script.setSourceCode(channel_library() + "\n;" + QString::fromUtf8(kPageScript));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  view->page()->scripts().insert(script);

  view->load(QUrl(QString::fromLocal8Bit(argv[1])));
  view->show();
  return app.exec();
}

#include "bare_channel.moc"
