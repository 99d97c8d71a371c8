#include "gui/web_bridge.h"

#include <QApplication>
#include <QFile>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "gui/bridge_host.h"
#include "gui/desktop_notifier.h"
#include "gui/page_scheme.h"

namespace gui {

namespace {

// The answer to a call that arrives once the application has begun to end.
constexpr char kApplicationEndingText[] = "应用正在退出";

QWebEngineScript make_script(const QString& name, const QString& source, quint32 world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(false);
  return script;
}

QString origin_of(const QUrl& url) {
  return url.scheme() + "://" + url.host() + ":" + QString::number(url.port(-1));
}

}  // namespace

QString script_resource(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

void BridgeEndpoint::post(const QString& text) { emit received(text); }

WebBridge::WebBridge(QWebEnginePage* page, std::string window_label, BridgeHost& host,
                     const QStringList& extra_scripts)
    : QObject(page), page_(page), window_label_(std::move(window_label)), host_(host),
      endpoint_(new BridgeEndpoint(this)), channel_(new QWebChannel(this)) {
  channel_->registerObject(QStringLiteral("pellmarBridge"), endpoint_);
  page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
  connect(endpoint_, &BridgeEndpoint::received, this, &WebBridge::on_message);

  // The page world gets the bridge, then the notification API, then the window's own scripts,
  // as one script so that their order is fixed.
  QString page_source = script_resource(":/pellmar/scripts/bridge.js") + "\n;" +
                        script_resource(":/pellmar/scripts/notification.js");
  for (const auto& extra : extra_scripts) page_source += "\n;" + script_resource(extra);
  page_->scripts().insert(make_script("pellmar-page", page_source, QWebEngineScript::MainWorld));

  const QString channel_source = script_resource(":/qtwebchannel/qwebchannel.js") + "\n;" +
                                 script_resource(":/pellmar/scripts/channel.js");
  page_->scripts().insert(
      make_script("pellmar-channel", channel_source, QWebEngineScript::ApplicationWorld));
  host_.add_bridge(this);
}

WebBridge::~WebBridge() { host_.remove_bridge(this); }

void WebBridge::on_message(const QString& text) {
  auto message = core::Json::parse(text.toStdString(), nullptr, false);
  if (!message.is_object() || !message.contains("href") || !message["href"].is_string()) return;

  // The document that sent the message must still be the page's current one: while a navigation
  // is under way the page's address and the sender's differ, and the call is refused.
  const QUrl sender(QString::fromStdString(message["href"].get<std::string>()));
  const bool current_document = origin_of(sender) == origin_of(page_->url());

  if (message.contains("hello")) {
    if (current_document) listeners_.clear();
    return;
  }
  if (!message.contains("message") || !message["message"].is_string()) return;
  auto call = core::Json::parse(message["message"].get<std::string>(), nullptr, false);
  if (!call.is_object() || !call.contains("id") || !call.contains("cmd") || !call["cmd"].is_string()) {
    return;
  }
  if (!current_document) {
    send_reply(call["id"], false, "Command " + call["cmd"].get<std::string>() + " not allowed by ACL");
    return;
  }
  handle_call(call);
}

void WebBridge::handle_call(const core::Json& call) {
  const core::Json id = call["id"];
  const std::string name = call["cmd"].get<std::string>();
  const core::Json args = call.contains("args") ? call["args"] : core::Json::object();

  const QUrl url = page_->url();
  CallOrigin origin;
  origin.local = url.scheme() == kPageScheme;
  origin.url = url.toString(QUrl::FullyEncoded).toStdString();
  if (auto refusal = host_.services().check(name, window_label_, origin)) {
    send_reply(id, false, *refusal);
    return;
  }

  if (name.rfind("plugin:", 0) == 0) {
    handle_service(id, name, args);
    return;
  }

  // The job reaches the hosts through its context; its pass keeps them until the job is done.
  auto pass = host_.work_gate().enter();
  if (!pass) {
    send_reply(id, false, kApplicationEndingText);
    return;
  }
  // A reply that comes back once the page shows another origin belongs to a document that is
  // gone; the new one never sees it.
  QPointer<WebBridge> self(this);
  auto responder = [self, id, asked_from = origin_of(url), pass = std::move(pass)](shell::CommandReply reply) {
    QMetaObject::invokeMethod(
        qApp,
        [self, id, asked_from, reply = std::move(reply)] {
          if (!self || origin_of(self->page_->url()) != asked_from) return;
          switch (reply.kind) {
            case shell::CommandReply::Kind::Text: self->send_reply(id, true, reply.text); break;
            case shell::CommandReply::Kind::Nothing: self->send_reply(id, true, nullptr); break;
            case shell::CommandReply::Kind::Error: self->send_reply(id, false, reply.text); break;
          }
        },
        Qt::QueuedConnection);
  };
  shell::CommandContext context;
  context.app = &host_;
  context.windows = host_.window_host();
  if (!host_.services().dispatch(name, args, context, responder)) {
    send_reply(id, false, host_.services().not_found_text(name));
  }
}

void WebBridge::handle_service(const core::Json& id, const std::string& name, const core::Json& args) {
  auto text_arg = [&args](const char* key) -> std::string {
    return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>()
                                                                            : std::string();
  };
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
    if (!args.is_object() || !args.contains("handler") || !args["handler"].is_number_integer()) {
      send_reply(id, false, "invalid args `handler` for command `" + name + "`");
      return;
    }
    const auto handler = args["handler"].get<std::int64_t>();
    const std::string event = text_arg("event");
    if (name == "plugin:event|listen") {
      // Listeners belong to the origin that registered them; a page of another origin starts
      // with none.
      const QString origin = origin_of(page_->url());
      if (origin != listeners_origin_) {
        listeners_.clear();
        listeners_origin_ = origin;
      }
      listeners_[event].insert(handler);
      send_reply(id, true, handler);
    } else {
      listeners_[event].erase(handler);
      send_reply(id, true, nullptr);
    }
  } else if (name == "plugin:notification|notify") {
    show_desktop_notification(QString::fromStdString(text_arg("title")),
                              QString::fromStdString(text_arg("body")));
    send_reply(id, true, nullptr);
  } else if (name == "plugin:notification|is_permission_granted") {
    send_reply(id, true, true);
  } else if (name == "plugin:notification|request_permission") {
    send_reply(id, true, "granted");
  } else {
    send_reply(id, false, host_.services().not_found_text(name));
  }
}

void WebBridge::send_reply(const core::Json& id, bool ok, const core::Json& value) {
  core::Json message = {{"type", "reply"}, {"id", id}, {"ok", ok}, {"value", value}};
  emit endpoint_->deliver(QString::fromStdString(core::to_json_text(message)));
}

void WebBridge::deliver_event(const std::string& event, const core::Json& payload) {
  // Between a move to another origin and the new document's first word, the old document's
  // listeners must not hand its events to the new one.
  if (origin_of(page_->url()) != listeners_origin_) return;
  auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  for (const auto handler : found->second) {
    core::Json message = {{"type", "event"}, {"handler", handler}, {"event", event}, {"payload", payload}};
    emit endpoint_->deliver(QString::fromStdString(core::to_json_text(message)));
  }
}

}  // namespace gui
