#pragma once
// Matches a command name against the table and runs the call as its own job on a pool of
// blocking workers, so the caller (the GUI thread) never waits on a command.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "shell/command.h"

namespace shell {

/// Receives the reply of one call, exactly once, on a worker thread.
using CommandResponder = std::function<void(CommandReply)>;

/// The Error text of a command whose job ended by an exception instead of a reply.
inline constexpr char kCommandAbortedText[] = "命令执行异常中止";

/// "Command {name} not found": the caller's answer when dispatch() returns false.
std::string command_not_found_text(std::string_view name);

/// Settings of the pool for blocking work.
struct DispatcherLimits {
  std::size_t max_threads = 512;                       ///< the pool never grows beyond this
  std::chrono::milliseconds idle_retire{10'000};       ///< an idle worker ends after this long
};

class Dispatcher {
 public:
  /// Takes the table; the first row of a name wins when a name appears twice.
  explicit Dispatcher(CommandTable table, DispatcherLimits limits = {});
  /// Lets running jobs finish on their own; queued jobs still run and reply.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  /// False at once for a name not in the table (exact bytes); else queues one job for the call,
  /// returns true at once, and the job replies through `responder` exactly once.
  bool dispatch(const std::string& name, std::optional<core::Json> payload, const CommandContext& context,
                CommandResponder responder);

  /// Whether the table has a row for exactly this name.
  bool knows(std::string_view name) const;

  /// Pool threads alive right now (busy or idle).
  std::size_t thread_count() const;

 private:
  struct Pool;
  struct Names;
  std::shared_ptr<const Names> names_;
  std::shared_ptr<Pool> pool_;
};

/// Runs one call through the dispatcher and waits for its reply; none for an unknown name.
std::optional<CommandReply> dispatch_and_wait(Dispatcher& dispatcher, const std::string& name,
                                              std::optional<core::Json> payload, const CommandContext& context);

}  // namespace shell
