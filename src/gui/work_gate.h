#pragma once
// Work that reaches the application's hosts from other threads (command jobs, the tray's window
// openers) holds a pass; at exit the gate closes and the hosts stay until every pass is back.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace gui {

class WorkGate {
 public:
  /// A pass held for as long as the work may touch the hosts; null once the gate is closed.
  /// Callable from any thread.
  std::shared_ptr<void> enter();
  /// Whether the gate has closed (the application is ending).
  bool closed() const;
  /// Closes the gate, then runs the event loop's queued work (which work on other threads may be
  /// waiting for) until every pass is back or `bound` has passed; true when all came back. Call on
  /// the event-loop thread once its loop has ended.
  bool close_and_drain(std::chrono::milliseconds bound);

 private:
  void leave();

  mutable std::mutex mutex_;
  std::condition_variable left_;
  std::size_t passes_ = 0;
  bool closed_ = false;
};

}  // namespace gui
