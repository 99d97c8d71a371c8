/*
 * Runs one program as a child with a changed environment and given input, and gathers its output,
 * exit code and signal into one result. Two threads work beside the caller: one reads standard
 * error, the other ends the child at the limit. Both streams are read to their end before the
 * child is waited for; then the watchdog is told and joined.
 */
#include "integration/keys/run_support.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/environment.h"
#include "platform/process.h"

namespace keys_test {

bool in_private_credential_store() {
  if (core::environment_value("PELLMAR_PRIVATE_SESSION") != "1") return false;
#ifdef _WIN32
  return true;
#else
  return !core::environment_value("DBUS_SESSION_BUS_ADDRESS").value_or("").empty();
#endif
}

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<EnvChange>& env, std::chrono::milliseconds limit,
                       const std::string& input) {
  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = args;
  for (const auto& [name, value] : env) {
    if (value) spec.env_set.emplace_back(name, *value);
    else spec.env_remove.push_back(name);
  }
  spec.stdin_mode = platform::InputMode::Text;
  spec.stdin_text = input;
  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Pipe;
  ProgramRun run;
  auto started = platform::spawn_process(spec);
  if (!started.ok()) {
    run.err = "could not start " + program + ": " + started.error();
    return run;
  }
  platform::ChildProcess& child = **started;

  // A watchdog ends a child that runs past the limit; the streams then close and the reads end.
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, limit, [&] { return done; })) {
      run.timed_out = true;
      (void)child.kill();
    }
  });
  // Both pipes are drained at once. Read one after the other, a child that fills the unread pipe
  // would block, and neither stream would end.
  std::thread err_reader([&] { run.err = child.read_all_stderr(); });
  run.out = child.read_all_stdout();
  err_reader.join();
  const platform::CompletedProcess outcome = child.wait();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ended.notify_one();
  watchdog.join();
  run.exit_code = outcome.exit_code;
  run.signal = outcome.signal;
  // The flag needs no lock here, since the join has ended the one thread that writes it.
  if (run.timed_out) run.exit_code = -1;
  return run;
}

}  // namespace keys_test
