/*
 * Holds what the platform versions of run_with_stack share: running the job, recording its failure
 * and wording the outcome.
 */
#include <exception>

#include "config/thread_job.h"

namespace config {

// An exception leaving a thread's entry function would end the process, so it is kept as text in
// the job.
void run_thread_job(ThreadJob& job) {
  try {
    (*job.work)();
  } catch (const std::exception& error) {
    job.failed = true;
    job.failure = error.what();
  } catch (...) {
    job.failed = true;
    job.failure = "unknown exception";
  }
}

std::string cannot_start_text(std::size_t stack_bytes) {
  return "unable to create thread with " + std::to_string(stack_bytes / (1024 * 1024)) + "MiB stack";
}

core::Status thread_job_outcome(const ThreadJob& job) {
  if (job.failed) return core::fail(job.failure);
  return core::ok_status();
}

}  // namespace config
