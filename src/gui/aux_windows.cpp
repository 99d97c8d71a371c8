#include "gui/aux_windows.h"

#include <functional>
#include <utility>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineSettings>

#include "core/shell_log.h"
#include "gui/account_window_events.h"
#include "gui/aux_event_loop.h"
#include "gui/bridge_host.h"
#include "gui/page_scheme.h"
#include "gui/web_bridge.h"
#include "gui/web_view.h"

namespace gui {

namespace {

// A top-level window around one web view; closing it destroys it.
class AuxWindow : public QWidget {
 public:
  explicit AuxWindow(std::function<void()> on_closed) : on_closed_(std::move(on_closed)) {
    setAttribute(Qt::WA_DeleteOnClose);
  }

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    // The label is free from the close on, not only once the deferred deletion has run.
    if (event->isAccepted() && on_closed_) on_closed_();
  }

 private:
  std::function<void()> on_closed_;
};

// Moves the window's outer top-left corner to the lower right of the primary screen, the one
// holding the point (0, 0), counted in physical pixels. Without such a screen it stays put.
void place_toast(QWidget* window) {
  QScreen* screen = QGuiApplication::screenAt(QPoint(0, 0));
  if (!screen) return;
  const QRect area = screen->geometry();  // the full screen, taskbar included
  const qreal ratio = screen->devicePixelRatio();
  // Logical screen coordinates keep the screen's native origin and scale from there.
  const auto [x, y] = shell::toast_position(area.x(), area.y(), qRound64(area.width() * ratio),
                                            qRound64(area.height() * ratio));
  window->move(QPoint(area.x() + qRound((x - area.x()) / ratio), area.y() + qRound((y - area.y()) / ratio)));
}

}  // namespace

core::Status post_to_event_loop(std::function<void()> job) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QCoreApplication::closingDown()) return core::fail("the event loop has ended");
  if (!QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection)) {
    return core::fail("the event loop refused the job");
  }
  return core::ok_status();
}

AuxWindows::AuxWindows(BridgeHost& host) : host_(host), alive_(std::make_shared<bool>(true)) {}

AuxWindows::~AuxWindows() {
  *alive_ = false;
  for (auto& [label, window] : windows_) delete window.data();
}

QWidget* AuxWindows::find(const std::string& label) const {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.data();
}

template <class Step>
core::Status AuxWindows::on_window(const std::string& label, Step step) {
  return ask_event_loop<core::Unit>([this, alive = alive_, label, step]() -> core::Status {
    if (!*alive) return core::fail("the application is ending");
    QWidget* window = find(label);
    if (!window) return core::fail("no window labelled " + label);
    step(window);
    return core::ok_status();
  });
}

bool AuxWindows::exists(const std::string& label) {
  return on_window(label, [](QWidget*) {}).ok();
}

core::Status AuxWindows::show(const std::string& label) {
  return on_window(label, [](QWidget* window) { window->show(); });
}

core::Status AuxWindows::unminimize(const std::string& label) {
  return on_window(label, [](QWidget* window) {
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  });
}

core::Status AuxWindows::focus(const std::string& label) {
  return on_window(label, [](QWidget* window) {
    window->raise();
    window->activateWindow();
  });
}

core::Status AuxWindows::hide(const std::string& label) {
  return on_window(label, [](QWidget* window) { window->hide(); });
}

core::Result<bool> AuxWindows::is_visible(const std::string& label) {
  bool visible = false;
  auto status = on_window(label, [&visible](QWidget* window) { visible = window->isVisible(); });
  if (!status.ok()) return status.failure();
  return visible;
}

void AuxWindows::emit_to_all(const std::string& event) { host_.emit_event(event, nullptr, ""); }

core::Status AuxWindows::post_build_job(const std::string& label, const std::string& title, double width,
                                        double height) {
  auto build_job = [this, alive = alive_, label, title, width, height]() -> core::Status {
    // An application that is ending builds no new window.
    if (!*alive || host_.work_gate().closed()) return core::fail("主线程构建结果通道关闭");
    return build(label, title, width, height);
  };
  // Builds only ever run on the event loop; a caller already there must not wait for itself.
  if (on_event_loop_thread()) return build_job();
  return shell::post_window_job(post_to_event_loop, build_job);
}

core::Status AuxWindows::build(const std::string& label, const std::string& title, double width,
                               double height) {
  const shell::AuxWindowSpec* row = shell::find_aux_window_spec(label);
  if (!row) return core::fail("no auxiliary window is labelled " + label);

  // A second opener of a missing window posts its own build; the first one has made the window
  // by now, so this one shows it as a repeated open would instead of failing.
  if (QWidget* existing = find(label)) {
    if (row->focus_on_reopen) {
      bring_to_front(existing);
    } else {
      existing->show();
    }
    return core::ok_status();
  }

  shell::AuxWindowSpec spec = *row;
  spec.title = title;
  spec.width = width;
  spec.height = height;
  if (auto created = create_window(spec); !created.ok()) {
    const std::string text = shell::build_failure_text(label, created.error());
    shell::report_build_failure(label, text);
    return core::fail(text);
  }
  return core::ok_status();
}

core::Status AuxWindows::create_window(const shell::AuxWindowSpec& spec) {
  if (!QGuiApplication::primaryScreen()) return core::fail("no screen to show the window on");
  const QUrl address(QString::fromLatin1(kLocalOrigin) + "/" + QString::fromStdString(spec.page),
                     QUrl::StrictMode);
  if (!address.isValid()) return core::fail("invalid page address: " + address.errorString().toStdString());

  const std::string label = spec.label;
  auto* window = new AuxWindow([this, label] { windows_.erase(label); });
  window->setWindowTitle(QString::fromStdString(spec.title));
  window->resize(qRound(spec.width), qRound(spec.height));
  window->setMinimumSize(qRound(spec.min_width), qRound(spec.min_height));
  auto* view = new WebView(window);
  // The application's own pages copy results to the clipboard (the toast's copy button).
  view->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  // The toast neither takes the focus when it is shown nor when its page loads; a user's click
  // still focuses it, which its copy button needs (the clipboard serves focused pages only).
  if (!spec.takes_focus) {
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    view->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
  }
  if (spec.always_on_top) window->setWindowFlag(Qt::WindowStaysOnTopHint);

  new WebBridge(view->page(), label, host_);
  host_.add_window(label, window);
  windows_[label] = window;
  view->load(address);

  if (label == shell::kAccountLabel) {
    core::append_log_line("open_account_window: 主线程构建成功");
    log_account_window_events(window);
  }
  if (label == shell::kToastLabel) place_toast(window);
  window->show();
  return core::ok_status();
}

}  // namespace gui
