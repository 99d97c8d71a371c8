#pragma once
// Finding or starting the local agent server before the main window is built: where it is
// expected, how it is started, and the wait until it accepts connections.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "platform/process.h"

namespace shell {

/// Where the agent server is expected.
struct ServerAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 3080;
};

/// Reads one environment variable; none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process's own environment.
EnvLookup process_env();

/// Everything the start-up reads from the environment, in one record.
struct ServerSettings {
  ServerAddress address;        ///< parsed: used for connections, messages and the window
  std::string host_text;        ///< KEL_HOST as set, else "127.0.0.1": for the command line
  std::string port_text;        ///< KEL_PORT as set, else "3080": for the command line
  std::uint64_t start_timeout_seconds = 120;
  std::string install_dir;      ///< KEL_DIR, else the build-time default
  std::string server_home;      ///< holds "kel-host.log" and "shims"
  std::optional<std::string> node_options;  ///< the application's NODE_OPTIONS when valid text
};

/// KEL_PORT as a decimal port with an optional leading "+"; none for anything else.
std::optional<std::uint16_t> parse_port(std::string_view text);

/// KEL_START_TIMEOUT as unsigned decimal seconds with an optional leading "+"; none otherwise.
std::optional<std::uint64_t> parse_start_timeout(std::string_view text);

/// Reads the settings from `env`; `default_install_dir` stands in for an unset KEL_DIR and
/// `server_home` is the agent server's home folder.
ServerSettings read_server_settings(const EnvLookup& env, std::string default_install_dir,
                                    std::string server_home);

/// The child's NODE_OPTIONS: the tokens of `own` without "--require=", "--import=" and
/// "--experimental-require-module" ones, the preload of `shim_path` first when given; none when
/// no token is left (the variable is then removed).
std::optional<std::string> rebuild_node_options(const std::optional<std::string>& own,
                                                const std::optional<std::string>& shim_path);

/// The fetch-retry preload script written to "shims/fetch-proxy-retry.cjs".
std::string_view fetch_proxy_shim_script();

/// Path of the fetch-retry file under the server home.
std::string fetch_proxy_shim_path(const std::string& server_home);

/// Path of "kel-host.log" under the server home.
std::string server_log_path(const std::string& server_home);

/// The server's command text: "node apps/cli/lib/bin.js web --host " + host text + " --port " +
/// port text + " --no-open", the texts exactly as set.
std::string server_command_text(const ServerSettings& settings);

/// The program and arguments that start the server: "cmd" with "/C" and the command text on
/// Windows; node started directly with the same arguments elsewhere (no shell in between).
std::pair<std::string, std::vector<std::string>> server_command(const ServerSettings& settings);

/// The start of the server: server_command in the installation folder, without a console window,
/// as a process group of its own (a job object on Windows) that ends with the program however it
/// ends, with `env` added and NODE_OPTIONS set or removed; its output is appended to `log_file`
/// when given, else inherited.
platform::ProcessSpec server_launch_spec(const ServerSettings& settings,
                                         const std::vector<std::pair<std::string, std::string>>& env,
                                         const std::optional<std::string>& node_options,
                                         const std::optional<std::string>& log_file);

/// The outside world the start-up talks to; the application passes the real one, tests their own.
struct AgentServerWorld {
  /// One TCP connection attempt, closed at once.
  std::function<core::Status(const ServerAddress&)> connect;
  /// The managed API keys that hold a value, as (name, value), in their fixed order.
  std::function<std::vector<std::pair<std::string, std::string>>()> managed_keys;
  /// The outbound proxy detected once for the process, or none.
  std::function<std::optional<std::string>()> detected_proxy;
  /// Adds the proxy variables to a child's environment (and prints its own notice).
  std::function<void(platform::ProcessSpec&)> inject_proxy_env;
  /// Starts a child.
  std::function<core::Result<std::unique_ptr<platform::ChildProcess>>(const platform::ProcessSpec&)>
      spawn;
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  /// One console line for standard output / standard error (without its line feed).
  std::function<void(const std::string&)> print_out;
  std::function<void(const std::string&)> print_err;
};

/// What the first connection attempt led to.
struct ServerStart {
  bool reused = false;                              ///< a server answered; nothing was started
  std::unique_ptr<platform::ChildProcess> child;    ///< the started server; null when reused or failed
};

/// One connection attempt; when nothing answers, starts the server (keys, proxy, fetch-retry
/// file, log file) without waiting for it. Never fails: problems are console lines.
ServerStart reuse_or_start_agent_server(const ServerSettings& settings, const AgentServerWorld& world);

/// A connection attempt every 500 ms until the server answers or the start time-out passes, with
/// the console line of either end; ends silently once `stop` is set.
void wait_for_agent_server(const ServerSettings& settings, const AgentServerWorld& world,
                           const std::atomic<bool>* stop = nullptr);

/// The shell's own state for the run of the desktop application: the agent server child that
/// this shell started, if any.
class ShellState {
 public:
  /// Keeps the started child (null when the server was reused or could not be started); a child
  /// that arrives after end_started_server has run is ended at once.
  void store_started_server(std::unique_ptr<platform::ChildProcess> child);
  /// Ends the started server with its whole process group and collects it; nothing when no
  /// child is stored. Failures are ignored.
  void end_started_server();

 private:
  std::mutex mutex_;
  std::unique_ptr<platform::ChildProcess> child_;
  bool ended_ = false;
};

/// Finds or starts the agent server on a thread of its own, so that the application's and the
/// web engine's own start go on meanwhile: the first connection attempt, the start when nothing
/// answers (its child goes to `state` at once, for the exit handler), then the wait.
class BackgroundServerStart {
 public:
  BackgroundServerStart(ServerSettings settings, AgentServerWorld world, std::shared_ptr<ShellState> state);
  /// Runs `ready` once, when the server answered or the wait has ended: at once on this thread
  /// when that happened before this call, else on the start-up's thread.
  void when_ready(std::function<void()> ready);
  /// Drops a `ready` that has not run yet (one that is running has returned when this returns),
  /// ends the wait, and waits up to `start_bound` for a started server to reach the state.
  void forget(std::chrono::milliseconds start_bound = std::chrono::seconds(5));

 private:
  struct Progress;
  std::shared_ptr<Progress> progress_;
};

/// The build-time default of the agent server's installation folder.
std::string default_agent_server_dir();

}  // namespace shell
