#pragma once
// What the large-stack thread shares on every system: the job handed to the new thread, its run
// with an escaping exception kept as the failure, and the texts of the outcome. Only the start
// and the join of the thread differ.

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.h"

namespace config {

struct ThreadJob {
  const std::function<void()>* work;
  std::string name;
  std::string failure;
  bool failed = false;
};

/// Runs the job's work on the calling thread; an exception escaping it becomes the job's
/// failure (its what() text, "unknown exception" for anything else).
void run_thread_job(ThreadJob& job);

/// "unable to create thread with {MiB}MiB stack", the size in whole MiB.
std::string cannot_start_text(std::size_t stack_bytes);

/// The job's outcome once its thread has ended: its failure, or success.
core::Status thread_job_outcome(const ThreadJob& job);

}  // namespace config
