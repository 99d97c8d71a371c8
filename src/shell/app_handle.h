#pragma once
// What commands may ask of the running application: events to pages, window display and the
// clipboard. The desktop application implements it; everything below the GUI only sees this.

#include <string>

#include "core/json.h"

namespace shell {

class AppHandle {
 public:
  virtual ~AppHandle() = default;
  /// Sends `event` with `payload` to the listeners of the pages in the window labelled
  /// `window_label`, or of every window when the label is empty. Callable from any thread.
  virtual void emit_event(const std::string& event, const core::Json& payload,
                          const std::string& window_label) = 0;
  /// Shows, restores and focuses the window with this label; false when there is none.
  /// Callable from any thread (waits for the event loop).
  virtual bool show_window(const std::string& window_label) = 0;
  /// Puts the text on the system clipboard. Callable from any thread.
  virtual void set_clipboard_text(const std::string& text) = 0;
  /// Shows a desktop notification; failures are ignored. Callable from any thread.
  virtual void show_notification(const std::string& title, const std::string& body) = 0;
};

}  // namespace shell
