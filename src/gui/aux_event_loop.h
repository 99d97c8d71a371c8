#pragma once
// Runs small pieces of work on the event-loop thread for callers on other threads, each with
// one answer that the caller waits for.

#include <functional>
#include <future>
#include <memory>

#include <QCoreApplication>
#include <QThread>

#include "core/result.h"

namespace gui {

/// Whether the caller runs on the event-loop thread.
inline bool on_event_loop_thread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

/// Queues `job` on the event loop. Fails when the application is gone or shutting down; a job
/// still queued when the loop's events are discarded is destroyed without running.
core::Status post_to_event_loop(std::function<void()> job);

/// Runs `work` (returning core::Result<T>) on the event-loop thread and waits for its answer;
/// directly when already there. Fails when it cannot be queued or is dropped unrun.
template <class T, class Work>
core::Result<T> ask_event_loop(Work work) {
  if (on_event_loop_thread()) return work();
  auto answer = std::make_shared<std::promise<core::Result<T>>>();
  std::future<core::Result<T>> reply = answer->get_future();
  auto posted = post_to_event_loop([answer, work] { answer->set_value(work()); });
  if (!posted.ok()) return posted.failure();
  answer.reset();
  try {
    return reply.get();
  } catch (const std::future_error&) {
    return core::fail("the event loop ended before answering");
  }
}

}  // namespace gui
