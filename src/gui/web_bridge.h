#pragma once
// The bridge of one web view: injects the page scripts, owns the native channel end in the
// application's script world, checks and runs each call, and delivers events to the page.

#include <map>
#include <set>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "core/json.h"

class QWebEnginePage;
class QWebChannel;

namespace gui {

class BridgeHost;

/// The object the isolated world's channel talks to.
class BridgeEndpoint : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 public slots:
  /// A message from the page: JSON text with the document's address and the call.
  void post(const QString& text);
 signals:
  /// A message to the page: a reply or an event, as JSON text.
  void deliver(const QString& text);
  void received(const QString& text);
};

class WebBridge : public QObject {
  Q_OBJECT
 public:
  /// Attaches to `page` as the window `window_label`; `extra_scripts` (resource paths) run in
  /// the page's world after the bridge scripts, in the main frame, on every load.
  WebBridge(QWebEnginePage* page, std::string window_label, BridgeHost& host,
            const QStringList& extra_scripts = {});
  ~WebBridge() override;

  const std::string& window_label() const { return window_label_; }
  QWebEnginePage* page() const { return page_; }

  /// Sends the event to this page's listeners of `event`.
  void deliver_event(const std::string& event, const core::Json& payload);

 private:
  void on_message(const QString& text);
  void handle_call(const std::string& token, const core::Json& call);
  void handle_service(const std::string& token, const core::Json& id, const std::string& name,
                      const core::Json& args);
  /// Sends a reply to the call `id` of the document whose token is `token`.
  void send_reply(const std::string& token, const core::Json& id, bool ok, const core::Json& value);
  /// Sends `message` to the page; only the document holding `token` takes it.
  void send_to_document(const std::string& token, const core::Json& message);

  QWebEnginePage* page_;
  std::string window_label_;
  BridgeHost& host_;
  BridgeEndpoint* endpoint_;
  QWebChannel* channel_;
  // Listener ids of the current document, by event name.
  std::map<std::string, std::set<std::int64_t>> listeners_;
  // The token of the document whose listeners those are: the last one that said hello while it
  // was the page's current document.
  std::string listeners_token_;
};

/// The text of a script resource, or empty when it is missing.
QString script_resource(const QString& path);

}  // namespace gui
