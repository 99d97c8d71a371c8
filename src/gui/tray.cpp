#include "gui/tray.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <thread>

#include "gui/bridge_host.h"
#include "gui/desktop_notifier.h"
#include "gui/token_meter.h"
#include "shell/window_commands.h"

namespace gui {

Tray::Tray(const QIcon& icon, BridgeHost& host, std::function<void()> show_main, QObject* parent)
    : QObject(parent), host_(host), show_main_(std::move(show_main)) {
  const std::pair<const char*, QString> items[] = {
      {"show", QStringLiteral("显示主窗口")},
      {"open_meter", QStringLiteral("用量成本看板")},
      {"account", QStringLiteral("账号管理（Codex / ChatGPT）…")},
      {"quicksay", QStringLiteral("随口说（贴文本小爱播报）…")},
      {"test_notify", QStringLiteral("发送测试通知")},
      {"quit", QStringLiteral("退出（结束本壳拉起的 kel）")},
  };
  for (const auto& [id, text] : items) {
    QAction* action = menu_.addAction(text);
    const QString item_id = QString::fromLatin1(id);
    action->setObjectName(item_id);
    connect(action, &QAction::triggered, this, [this, item_id] { on_menu_item(item_id); });
  }
  // A StatusNotifierItem host reports a primary click only as an activation, with no double
  // click; there the activation is the way back to the window. XEmbed trays report both.
  activation_is_double_click_ = QDBusConnection::sessionBus().interface() &&
                                QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                    QStringLiteral("org.kde.StatusNotifierWatcher"));
  icon_.setIcon(icon);
  icon_.setToolTip(QStringLiteral("鹿灯 Pellmar"));
  icon_.setContextMenu(&menu_);
  connect(&icon_, &QSystemTrayIcon::activated, this, &Tray::on_activated);
  icon_.show();
}

void Tray::on_activated(QSystemTrayIcon::ActivationReason reason) {
  if (reason == QSystemTrayIcon::DoubleClick ||
      (reason == QSystemTrayIcon::Trigger && activation_is_double_click_)) {
    show_main_();
  }
}

void Tray::on_menu_item(const QString& id) {
  if (id == "show") {
    show_main_();
  } else if (id == "quit") {
    QApplication::exit(0);
  } else if (id == "account") {
    open_window_on_thread(shell::open_account_window, QStringLiteral("账号窗口打开失败"));
  } else if (id == "quicksay") {
    open_window_on_thread(shell::open_quick_say_window, QStringLiteral("随口说窗口打开失败"));
  } else if (id == "open_meter") {
    run_on_thread([](shell::WindowHost*) { return open_token_meter(); }, QStringLiteral("用量成本看板打开失败"));
  } else if (id == "test_notify") {
    show_desktop_notification(QStringLiteral("鹿灯"), QStringLiteral("通知通路正常 ✓"));
  }
}

void Tray::open_window_on_thread(core::Status (*opener)(shell::WindowHost&),
                                 const QString& failure_title) {
  run_on_thread(
      [opener](shell::WindowHost* windows) {
        return windows ? opener(*windows) : core::Status(core::fail("no window host"));
      },
      failure_title);
}

// Opening a window waits for the event loop to build it, and starting the dashboard watches its
// opener for a while, so the tray hands such work to a short-lived thread of its own and
// reports a failure as a notification.
void Tray::run_on_thread(std::function<core::Status(shell::WindowHost*)> work, const QString& failure_title) {
  shell::WindowHost* windows = host_.window_host();
  // The thread reaches the windows; its pass keeps them until it is done.
  auto pass = host_.work_gate().enter();
  if (!pass) return;
  std::thread([work = std::move(work), windows, failure_title, pass = std::move(pass)] {
    const core::Status opened = work(windows);
    if (opened.ok()) return;
    const QString body = QString::fromStdString(opened.error());
    QMetaObject::invokeMethod(
        qApp, [failure_title, body] { show_desktop_notification(failure_title, body); },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace gui
