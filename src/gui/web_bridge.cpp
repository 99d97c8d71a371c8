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

// The parser's own words without its exception label ("[json.exception.parse_error.101] ").
std::string parser_reason(const std::string& what) {
  const auto label_end = what.find("] ");
  return what.rfind("[json.exception.", 0) == 0 && label_end != std::string::npos ? what.substr(label_end + 2)
                                                                                  : what;
}

// The answer to a call whose text cannot be read, framed as the argument reader frames its own.
std::string unreadable_call_text(const std::string& command, const std::string& reason) {
  if (command.empty()) return "invalid call: " + reason;
  return "invalid args for command `" + command + "`: " + reason;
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
  auto read = core::parse_json(text.toStdString());
  if (!read.ok()) return;
  core::Json& message = read.value();
  if (!message.is_object() || !message.contains("href") || !message["href"].is_string() ||
      !message.contains("token") || !message["token"].is_string()) {
    return;
  }
  const std::string token = message["token"].get<std::string>();

  // The document that sent the message must still be the page's current one: while a navigation
  // is under way the page's address and the sender's differ, and the call is refused.
  const QUrl sender(QString::fromStdString(message["href"].get<std::string>()));
  const bool current_document = origin_of(sender) == origin_of(page_->url());

  if (message.contains("hello")) {
    if (current_document) {
      listeners_.clear();
      listeners_token_ = token;
    }
    return;
  }
  if (!message.contains("message") || !message["message"].is_string()) return;
  core::Json call;
  std::string unreadable;
  if (auto parsed = core::parse_json(message["message"].get<std::string>()); !parsed.ok()) {
    unreadable = parser_reason(parsed.error());
  } else {
    call = std::move(parsed.value());
    if (!call.is_object() || !call.contains("id") || !call.contains("cmd") || !call["cmd"].is_string()) {
      unreadable = "not a call";
    }
  }
  if (!unreadable.empty()) {
    // The page's own world read the call's id where this side cannot: answer it there.
    if (message.contains("id")) {
      const std::string command = message.contains("cmd") && message["cmd"].is_string()
                                      ? message["cmd"].get<std::string>()
                                      : std::string();
      send_reply(token, message["id"], false, unreadable_call_text(command, unreadable));
    }
    return;
  }
  if (!current_document) {
    send_reply(token, call["id"], false, "Command " + call["cmd"].get<std::string>() + " not allowed by ACL");
    return;
  }
  handle_call(token, call);
}

void WebBridge::handle_call(const std::string& token, const core::Json& call) {
  const core::Json id = call["id"];
  const std::string name = call["cmd"].get<std::string>();
  const core::Json args = call.contains("args") ? call["args"] : core::Json::object();

  const QUrl url = page_->url();
  CallOrigin origin;
  origin.local = url.scheme() == kPageScheme;
  origin.url = url.toString(QUrl::FullyEncoded).toStdString();
  if (auto refusal = host_.services().check(name, window_label_, origin)) {
    send_reply(token, id, false, *refusal);
    return;
  }

  if (name.rfind("plugin:", 0) == 0) {
    handle_service(token, id, name, args);
    return;
  }

  // The job reaches the hosts through its context; its pass keeps them until the job is done.
  auto pass = host_.work_gate().enter();
  if (!pass) {
    send_reply(token, id, false, kApplicationEndingText);
    return;
  }
  // The reply carries the calling document's token: once the page shows another document, the
  // new one drops it.
  QPointer<WebBridge> self(this);
  auto responder = [self, id, token, pass = std::move(pass)](shell::CommandReply reply) {
    QMetaObject::invokeMethod(
        qApp,
        [self, id, token, reply = std::move(reply)] {
          if (!self) return;
          switch (reply.kind) {
            case shell::CommandReply::Kind::Text: self->send_reply(token, id, true, reply.text); break;
            case shell::CommandReply::Kind::Nothing: self->send_reply(token, id, true, nullptr); break;
            case shell::CommandReply::Kind::Error: self->send_reply(token, id, false, reply.text); break;
          }
        },
        Qt::QueuedConnection);
  };
  shell::CommandContext context;
  context.app = &host_;
  context.windows = host_.window_host();
  if (!host_.services().dispatch(name, args, context, responder)) {
    send_reply(token, id, false, host_.services().not_found_text(name));
  }
}

void WebBridge::handle_service(const std::string& token, const core::Json& id, const std::string& name,
                               const core::Json& args) {
  auto text_arg = [&args](const char* key) -> std::string {
    return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>()
                                                                            : std::string();
  };
  if (name == "plugin:event|listen" || name == "plugin:event|unlisten") {
    if (!args.is_object() || !args.contains("handler") || !args["handler"].is_number_integer()) {
      send_reply(token, id, false, "invalid args `handler` for command `" + name + "`");
      return;
    }
    const auto handler = args["handler"].get<std::int64_t>();
    const std::string event = text_arg("event");
    // Listeners belong to the current document; a late call of an earlier one changes nothing.
    const bool current = token == listeners_token_;
    if (name == "plugin:event|listen") {
      if (current) listeners_[event].insert(handler);
      send_reply(token, id, true, handler);
    } else {
      if (current) listeners_[event].erase(handler);
      send_reply(token, id, true, nullptr);
    }
  } else if (name == "plugin:notification|notify") {
    show_desktop_notification(QString::fromStdString(text_arg("title")),
                              QString::fromStdString(text_arg("body")));
    send_reply(token, id, true, nullptr);
  } else if (name == "plugin:notification|is_permission_granted") {
    send_reply(token, id, true, true);
  } else if (name == "plugin:notification|request_permission") {
    send_reply(token, id, true, "granted");
  } else {
    send_reply(token, id, false, host_.services().not_found_text(name));
  }
}

void WebBridge::send_reply(const std::string& token, const core::Json& id, bool ok, const core::Json& value) {
  send_to_document(token, {{"type", "reply"}, {"id", id}, {"ok", ok}, {"value", value}});
}

void WebBridge::send_to_document(const std::string& token, const core::Json& message) {
  const core::Json envelope = {{"token", token}, {"text", core::to_json_text(message)}};
  emit endpoint_->deliver(QString::fromStdString(core::to_json_text(envelope)));
}

void WebBridge::deliver_event(const std::string& event, const core::Json& payload) {
  auto found = listeners_.find(event);
  if (found == listeners_.end()) return;
  // Between a move to another document and its first word, the old document's listeners are
  // still here: the token keeps the new document from taking their events.
  for (const auto handler : found->second) {
    send_to_document(listeners_token_,
                     {{"type", "event"}, {"handler", handler}, {"event", event}, {"payload", payload}});
  }
}

}  // namespace gui
