#pragma once
// The children of the program that are still running, so that none outlives it: the exit ends
// them all, the long-lived ones (spawn_process) at once and the ones run to completion
// (run_process) once the work still under way has had its time.

#include "platform/process.h"

namespace platform {

/// Which children an end reaches.
enum class ChildLifetime {
  Spawned,    ///< started by spawn_process: a server, a sign-in, a helper held open
  Completed,  ///< started by run_process, which waits for its end
};

/// Lists a child among the running ones from its construction to its destruction. A member of
/// each process handle, declared last, so that the handle leaves the list before any of its
/// parts is destroyed.
class LiveChildEntry {
 public:
  LiveChildEntry(ChildProcess& child, ChildLifetime lifetime);
  ~LiveChildEntry();
  LiveChildEntry(const LiveChildEntry&) = delete;
  LiveChildEntry& operator=(const LiveChildEntry&) = delete;

 private:
  ChildProcess& child_;
};

/// spawn_process without the listing: for a child that is handed off and lives on by itself
/// (start_detached). Implemented by each system's process file.
core::Result<std::unique_ptr<ChildProcess>> spawn_unlisted_process(const ProcessSpec& spec);

/// A spawned child wrapped so that it is listed while its handle lives.
std::unique_ptr<ChildProcess> listed_child(std::unique_ptr<ChildProcess> child);

}  // namespace platform
