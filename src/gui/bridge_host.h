#pragma once
// The running application as commands see it (shell::AppHandle): the web bridges of every
// window, the windows by label, the clipboard and notifications.

#include <map>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "gui/gui_services.h"
#include "gui/work_gate.h"
#include "shell/app_handle.h"

namespace gui {

class WebBridge;

class BridgeHost : public shell::AppHandle {
 public:
  explicit BridgeHost(GuiServices services);

  const GuiServices& services() const { return services_; }

  void add_bridge(WebBridge* bridge);
  void remove_bridge(WebBridge* bridge);
  /// Registers the top-level window shown under `label`.
  void add_window(const std::string& label, QWidget* window);
  /// The auxiliary windows that the window commands reach; null until the application sets them.
  void set_window_host(shell::WindowHost* windows) { window_host_ = windows; }
  shell::WindowHost* window_host() const { return window_host_; }
  /// The passes of work on other threads that reaches this host or the window host.
  WorkGate& work_gate() { return work_gate_; }

  void emit_event(const std::string& event, const core::Json& payload,
                  const std::string& window_label) override;
  bool show_window(const std::string& window_label) override;
  void set_clipboard_text(const std::string& text) override;
  void show_notification(const std::string& title, const std::string& body) override;

 private:
  GuiServices services_;
  std::vector<WebBridge*> bridges_;  // touched on the event-loop thread only
  std::map<std::string, QPointer<QWidget>> windows_;
  shell::WindowHost* window_host_ = nullptr;
  WorkGate work_gate_;
};

/// Shows, restores when minimised, raises and focuses the window.
void bring_to_front(QWidget* window);

}  // namespace gui
