#pragma once
// A start without a graphical display (a console, a service, an ssh session without X) ends at
// once with one line on standard error and exit code 1, instead of Qt's abort.

#include <functional>

namespace gui {

/// The line that says a start found no display.
inline constexpr char kNoDisplayText[] =
    "[desktop-tandrel] 无法启动：没有可用的图形显示（DISPLAY 与 WAYLAND_DISPLAY 均未设置，或无法连接），"
    "请在桌面会话中运行";

/// True when the environment names a display or a platform for Qt (DISPLAY, WAYLAND_DISPLAY or
/// QT_QPA_PLATFORM set and not empty).
bool display_named_in_environment();

/// While it lives, Qt's messages are held back, and a fatal one (the display named could not be
/// reached) runs `before_exit`, prints kNoDisplayText and ends the process with exit code 1.
/// Its destruction hands what was held back to the handler that was in place.
class DisplayStartGuard {
 public:
  explicit DisplayStartGuard(std::function<void()> before_exit);
  ~DisplayStartGuard();
  DisplayStartGuard(const DisplayStartGuard&) = delete;
  DisplayStartGuard& operator=(const DisplayStartGuard&) = delete;
};

}  // namespace gui
