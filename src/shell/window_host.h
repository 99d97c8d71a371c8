#pragma once
// What the window commands need of the running application: the auxiliary windows by label,
// events to every page, and builds handed to the event-loop thread. The desktop application
// implements it; every method may be called from any thread but the event-loop thread's own
// builds.

#include <functional>
#include <string>

#include "core/result.h"

namespace shell {

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  /// Whether a window with this label exists now (built and not closed).
  virtual bool exists(const std::string& label) = 0;
  /// Shows the window; fails when there is none or the window system refuses.
  virtual core::Status show(const std::string& label) = 0;
  /// Restores the window when minimised; fails when there is none.
  virtual core::Status unminimize(const std::string& label) = 0;
  /// Gives the window the keyboard focus; fails when there is none.
  virtual core::Status focus(const std::string& label) = 0;
  /// Hides the window (it keeps existing); fails when there is none.
  virtual core::Status hide(const std::string& label) = 0;
  /// Whether the window is visible; fails when there is none.
  virtual core::Result<bool> is_visible(const std::string& label) = 0;
  /// Sends `event`, without data, to every open page; failures are dropped.
  virtual void emit_to_all(const std::string& event) = 0;
  /// Builds the auxiliary window `label` on the event-loop thread with this title and inner size
  /// and waits, without a time limit, for the build's one reply. When a window with the label
  /// exists by the time the build runs, that window is shown as on a repeated open instead.
  /// Fails with "排队主线程失败：{error}", "主线程构建结果通道关闭" or the window's build-failure text.
  virtual core::Status post_build_job(const std::string& label, const std::string& title, double width,
                                      double height) = 0;
};

/// Queues a job on the event-loop thread; fails with the shell's reason when it cannot. A queued
/// job may be destroyed without running (the loop ended): that closes its reply channel.
using EventLoopPoster = std::function<core::Status(std::function<void()> job)>;

/// The caller's side of a window build: queues `build` through `post` and waits for its one
/// reply. Fails with "排队主线程失败：{reason}" when it cannot be queued and with
/// "主线程构建结果通道关闭" when the job is dropped, or ends by an exception, without replying.
core::Status post_window_job(const EventLoopPoster& post, std::function<core::Status()> build);

}  // namespace shell
