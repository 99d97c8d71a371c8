/*
 * Runs a job on a POSIX thread with the requested stack size and blocks until it ends.
 */
#include "config/large_stack_thread.h"
#include "config/thread_job.h"

#include <pthread.h>

namespace config {
namespace {

void* run_job(void* data) {
  auto* job = static_cast<ThreadJob*>(data);
  // Thread names are limited to 15 bytes on Linux.
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  run_thread_job(*job);
  return nullptr;
}

}  // namespace

core::Status run_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& work) {
  const std::string cannot_start = cannot_start_text(stack_bytes);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return core::fail(cannot_start);
  // Lives on this stack frame and points at the caller's `work`; the join below keeps both alive
  // for as long as the thread uses them.
  ThreadJob job{&work, name, {}, false};
  pthread_t thread;
  // A stack size the system rejects stops here, before a thread is created.
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, &run_job, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return core::fail(cannot_start);
  pthread_join(thread, nullptr);
  return thread_job_outcome(job);
}

}  // namespace config
