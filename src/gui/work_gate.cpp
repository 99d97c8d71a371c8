#include "gui/work_gate.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace gui {

std::shared_ptr<void> WorkGate::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return nullptr;
  ++passes_;
  // The gate outlives every pass: close_and_drain waits for them, or the process ends with them.
  return std::shared_ptr<void>(this, [](WorkGate* gate) { gate->leave(); });
}

void WorkGate::leave() {
  std::lock_guard lock(mutex_);
  --passes_;
  left_.notify_all();
}

bool WorkGate::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

bool WorkGate::close_and_drain(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  for (;;) {
    // Workers may wait for the event loop (a window step, a build): answer them.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::unique_lock lock(mutex_);
    if (left_.wait_for(lock, std::chrono::milliseconds(10), [this] { return passes_ == 0; })) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

}  // namespace gui
