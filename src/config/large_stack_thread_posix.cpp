#include "config/large_stack_thread.h"

#include <pthread.h>

#include <exception>

namespace config {
namespace {

struct ThreadJob {
  const std::function<void()>* work;
  std::string name;
  std::string failure;
  bool failed = false;
};

void* run_job(void* data) {
  auto* job = static_cast<ThreadJob*>(data);
  // Thread names are limited to 15 bytes on Linux.
  pthread_setname_np(pthread_self(), job->name.substr(0, 15).c_str());
  try {
    (*job->work)();
  } catch (const std::exception& error) {
    job->failed = true;
    job->failure = error.what();
  } catch (...) {
    job->failed = true;
    job->failure = "unknown exception";
  }
  return nullptr;
}

}  // namespace

core::Status run_with_stack(std::size_t stack_bytes, const std::string& name, const std::function<void()>& work) {
  const std::string cannot_start =
      "unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) + "MiB stack";
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return core::fail(cannot_start);
  ThreadJob job{&work, name, {}, false};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, &run_job, &job) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) return core::fail(cannot_start);
  pthread_join(thread, nullptr);
  if (job.failed) return core::fail(job.failure);
  return core::ok_status();
}

}  // namespace config
