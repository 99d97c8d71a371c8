#include "gui/desktop_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QPixmap>
#include <QUrl>
#include <QWebEngineProfile>

#include "core/home_dir.h"
#include "core/result.h"
#include "gui/aux_event_loop.h"
#include "gui/aux_windows.h"
#include "gui/bridge_host.h"
#include "gui/display_check.h"
#include "gui/main_window.h"
#include "gui/page_scheme.h"
#include "gui/termination_signals.h"
#include "gui/tray.h"
#include "gui/web_view.h"
#include "platform/process.h"
#include "shell/agent_server.h"
#include "shell/agent_server_world.h"

namespace gui {

namespace {

// The same browser switches for every web view of the process; the views never use a proxy.
constexpr char kBrowserSwitches[] =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --no-proxy-server --disable-gpu";

void apply_browser_switches() {
  QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (!flags.isEmpty()) flags += ' ';
  flags += kBrowserSwitches;
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

// Qt WebEngine prints its whole start-up context (GL type, init parameters) on every start, which
// reads as trouble on the console. A rule set here gives way to QT_LOGGING_CONF and
// QT_LOGGING_RULES, so either can still ask for it.
void quiet_web_engine_context() { QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext=false")); }

// How long the exit waits for command jobs and tray openers that still reach the hosts.
constexpr std::chrono::seconds kExitDrainBound{10};

// What the start-up hook builds; it lives until the event loop ends.
struct RunningShell {
  std::unique_ptr<MainWindow> main_window;
  std::unique_ptr<Tray> tray;
};

// The second half of the start-up, once the agent server answers or the wait for it has ended:
// the main window shows the server's address, then the tray is built.
core::Status finish_setup(const shell::ServerSettings& settings, BridgeHost& host, RunningShell& running) {
  const QString text = QStringLiteral("http://%1:%2")
                           .arg(QString::fromStdString(settings.address.host))
                           .arg(settings.address.port);
  const QUrl address(text, QUrl::StrictMode);
  if (!address.isValid() || address.host().isEmpty()) {
    return core::fail("invalid address " + text.toStdString() + ": " + address.errorString().toStdString());
  }
  if (host.services().default_icon.isNull()) return core::fail("missing tray icon");

  running.main_window = std::make_unique<MainWindow>(address, host);
  running.main_window->show();
  MainWindow* window = running.main_window.get();
  const QIcon icon(QPixmap::fromImage(host.services().default_icon));
  QApplication::setWindowIcon(icon);
  running.tray = std::make_unique<Tray>(icon, host, [window] { bring_to_front(window); }, nullptr);
  return core::ok_status();
}

}  // namespace

int run_desktop_app(int argc, char** argv) {
  // Nothing is started for a start that can show no window.
  if (!display_named_in_environment()) {
    std::fprintf(stderr, "%s\n", kNoDisplayText);
    return 1;
  }
  // Before the server's thread is started: a signal from here on must reach the exit handler.
  hold_termination_signals();
  apply_browser_switches();
  quiet_web_engine_context();
  register_page_scheme();
  GuiServices services = make_gui_services();

  // The agent server is found, or started and waited for, on a thread of its own while the
  // application and the web engine start here; only the window waits for it.
  const auto settings = shell::read_server_settings(shell::process_env(), shell::default_agent_server_dir(),
                                                    core::server_home_dir());
  auto state = std::make_shared<shell::ShellState>();
  shell::BackgroundServerStart server(settings, shell::real_agent_server_world(), state);

  // A display that is named but cannot be reached ends the start in Qt's platform set-up.
  auto display_guard = std::make_unique<DisplayStartGuard>([state] {
    state->end_started_server();
    platform::end_spawned_children();
  });
  QApplication app(argc, argv);
  display_guard.reset();
  // The installed desktop entry, pellmar.desktop: Wayland and the notification service take the
  // program's name and icon from it.
  QGuiApplication::setDesktopFileName(QStringLiteral("pellmar"));
  QApplication::setQuitOnLastWindowClosed(false);
  BridgeHost host(std::move(services));
  AuxWindows aux_windows(host);
  host.set_window_host(&aux_windows);
  QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(
      kPageScheme, new PageSchemeHandler(host.services(), &app));

  RunningShell running;
  // Read and written on this thread only: a ready job that the exit's drain of the event loop
  // still runs must not build the windows of an application that is ending.
  bool quitting = false;
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [state, &quitting] {
    quitting = true;
    state->end_started_server();
    // A sign-in's script, an app-server and their own children end with the program: the
    // commands that wait on them then answer at once, and the drain below is not held up.
    platform::end_spawned_children();
  });
  const auto setup = [&] {
    if (quitting) return;
    if (auto status = finish_setup(settings, host, running); !status.ok()) {
      std::fprintf(stderr, "[desktop-tandrel] 应用启动失败：%s\n", status.error().c_str());
      std::fflush(stderr);
      state->end_started_server();
      platform::end_all_children();
      std::exit(1);
    }
  };
  // A server that answered before this point (one already running) gets its window here, before
  // the event loop runs: a page created and loading before the loop starts is loaded sooner than
  // one created from within it. Otherwise the window is built on this thread once it answers.
  const auto start_thread = std::this_thread::get_id();
  server.when_ready([&, start_thread] {
    if (std::this_thread::get_id() == start_thread) {
      setup();
    } else {
      (void)post_to_event_loop(setup);
    }
  });
  quit_on_termination_signals(app);
  const int code = app.exec();
  server.forget();

  // The exit handler has ended the server. Work still under way on other threads reaches the
  // windows through the hosts, so they stay until it is done, out of the user's sight.
  running.tray.reset();
  for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
  const bool drained = host.work_gate().close_and_drain(kExitDrainBound);
  // What the work under way still runs (a git or curl run past the wait, a child started while
  // it finished) ends with the program too.
  platform::end_all_children();
  if (!drained) {
    // A job that does not end (a network run without a time limit) must not hold the exit, and
    // the hosts cannot go while it may still reach them: end the process here.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  running.main_window.reset();
  return code;
}

}  // namespace gui
