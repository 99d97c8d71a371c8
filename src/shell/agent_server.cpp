#include "shell/agent_server.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "core/append_file.h"
#include "core/environment.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/file_write.h"

namespace shell {

namespace {

constexpr std::uint16_t kDefaultPort = 3080;
constexpr std::uint64_t kDefaultStartTimeoutSeconds = 120;
constexpr auto kReadinessInterval = std::chrono::milliseconds(500);
// Caps the time-out so that converting it to a duration cannot overflow (about 30 years).
constexpr std::uint64_t kLongestTimeoutSeconds = 1'000'000'000ULL;

// Digits with an optional leading "+", as an unsigned number no larger than `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool is_dropped_node_option(std::string_view token) {
  return core::starts_with(token, "--require=") || core::starts_with(token, "--import=") ||
         core::starts_with(token, "--experimental-require-module");
}

std::string address_text(const ServerAddress& address) {
  return address.host + ":" + std::to_string(address.port);
}

// Writes the fetch-retry file; the system's error text on failure.
core::Status write_fetch_shim(const std::string& server_home) {
  std::error_code ignored;
  std::filesystem::create_directories(core::utf8_path(server_home) / "shims", ignored);
  return platform::replace_file(core::utf8_path(fetch_proxy_shim_path(server_home)),
                                fetch_proxy_shim_script());
}

// True when the log file opens for appending (created when missing; its folder is not): a
// FIFO, a device or a folder at its path leaves the server's output on the application's own
// streams.
bool can_append_to(const std::string& path) { return core::append_to_file(core::utf8_path(path), {}); }

}  // namespace

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    return core::environment_value(name);
  };
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  auto value = parse_unsigned(text, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::optional<std::uint64_t> parse_start_timeout(std::string_view text) {
  return parse_unsigned(text, UINT64_MAX);
}

ServerSettings read_server_settings(const EnvLookup& env, std::string default_install_dir,
                                    std::string server_home) {
  ServerSettings settings;
  if (auto host = env("KEL_HOST")) settings.address.host = *host;
  settings.host_text = settings.address.host;

  const auto port = env("KEL_PORT");
  settings.port_text = port ? *port : std::to_string(kDefaultPort);
  settings.address.port = port ? parse_port(*port).value_or(kDefaultPort) : kDefaultPort;

  const auto timeout = env("KEL_START_TIMEOUT");
  settings.start_timeout_seconds =
      timeout ? parse_start_timeout(*timeout).value_or(kDefaultStartTimeoutSeconds)
              : kDefaultStartTimeoutSeconds;

  const auto dir = env("KEL_DIR");
  settings.install_dir = dir ? *dir : std::move(default_install_dir);
  settings.server_home = std::move(server_home);

  if (auto options = env("NODE_OPTIONS"); options && core::is_valid_utf8(*options)) {
    settings.node_options = std::move(*options);
  }
  return settings;
}

std::optional<std::string> rebuild_node_options(const std::optional<std::string>& own,
                                                const std::optional<std::string>& shim_path) {
  std::vector<std::string> tokens;
  if (shim_path) tokens.push_back("--require=\"" + core::replace_all(*shim_path, "\\", "/") + "\"");
  if (own) {
    for (auto& token : core::split_at_white_space(*own)) {
      if (!is_dropped_node_option(token)) tokens.push_back(std::move(token));
    }
  }
  if (tokens.empty()) return std::nullopt;
  std::string joined;
  for (const auto& token : tokens) {
    if (!joined.empty()) joined += ' ';
    joined += token;
  }
  return joined;
}

std::string fetch_proxy_shim_path(const std::string& server_home) {
  return core::path_text(core::utf8_path(server_home) / "shims" / "fetch-proxy-retry.cjs");
}

std::string server_log_path(const std::string& server_home) {
  return core::path_text(core::utf8_path(server_home) / "kel-host.log");
}

std::string server_command_text(const ServerSettings& settings) {
  return "node apps/cli/lib/bin.js web --host " + settings.host_text + " --port " + settings.port_text +
         " --no-open";
}

platform::ProcessSpec server_launch_spec(const ServerSettings& settings,
                                         const std::vector<std::pair<std::string, std::string>>& env,
                                         const std::optional<std::string>& node_options,
                                         const std::optional<std::string>& log_file) {
  platform::ProcessSpec spec;
  std::tie(spec.program, spec.args) = server_command(settings);
  spec.working_dir = settings.install_dir;
  spec.env_set = env;
  if (node_options) {
    spec.env_set.emplace_back("NODE_OPTIONS", *node_options);
  } else {
    spec.env_remove.push_back("NODE_OPTIONS");
  }
  spec.stdin_mode = platform::InputMode::Empty;
  if (log_file) {
    spec.stdout_mode = platform::OutputMode::AppendToFile;
    spec.stderr_mode = platform::OutputMode::AppendToFile;
    spec.stdout_file = *log_file;
    spec.stderr_file = *log_file;
  } else {
    spec.stdout_mode = platform::OutputMode::Inherit;
    spec.stderr_mode = platform::OutputMode::Inherit;
  }
  spec.no_console_window = true;
  // The server starts helpers of its own; a group lets the exit end all of them. A server this
  // program started ends with it, also when the program is killed or crashes.
  spec.new_process_group = true;
  spec.end_with_program = true;
  return spec;
}

ServerStart reuse_or_start_agent_server(const ServerSettings& settings, const AgentServerWorld& world) {
  const ServerAddress& address = settings.address;
  if (world.connect(address).ok()) {
    world.print_out("[desktop-tandrel] kel already running at " + address_text(address) +
                    " — reusing existing instance");
    return ServerStart{true, nullptr};
  }

  const auto keys = world.managed_keys();
  if (!keys.empty()) {
    world.print_out("[desktop-tandrel] injecting " + std::to_string(keys.size()) +
                    " managed API key(s) into kel env");
  }

  // The proxy variables join the keys; only the environment of this description is used.
  platform::ProcessSpec environment;
  environment.env_set = keys;
  world.inject_proxy_env(environment);

  std::optional<std::string> shim;
  if (world.detected_proxy()) {
    if (auto written = write_fetch_shim(settings.server_home); written.ok()) {
      shim = fetch_proxy_shim_path(settings.server_home);
    } else {
      world.print_err("[desktop-tandrel] 写入 fetch shim 失败（放弃注入）: " + written.error());
    }
  }

  const std::string log_path = server_log_path(settings.server_home);
  const auto log_file = can_append_to(log_path) ? std::optional<std::string>(log_path) : std::nullopt;
  auto launch = server_launch_spec(settings, environment.env_set,
                                   rebuild_node_options(settings.node_options, shim), log_file);
  launch.env_remove.insert(launch.env_remove.begin(), environment.env_remove.begin(),
                           environment.env_remove.end());

  const std::string description = "pnpm kel web --host " + settings.host_text + " --port " +
                                  settings.port_text + " --no-open (+" +
                                  std::to_string(keys.size()) + " managed keys)";
  std::unique_ptr<platform::ChildProcess> child;
  if (auto started = world.spawn(launch); started.ok()) {
    child = std::move(started.value());
    world.print_out("[desktop-tandrel] spawned kel: " + description);
  } else {
    world.print_err("[desktop-tandrel] FAILED to spawn kel (" + description + "): " + started.error());
  }
  return ServerStart{false, std::move(child)};
}

void wait_for_agent_server(const ServerSettings& settings, const AgentServerWorld& world,
                           const std::atomic<bool>* stop) {
  const ServerAddress& address = settings.address;
  const auto timeout = std::chrono::seconds(
      std::min<std::uint64_t>(settings.start_timeout_seconds, kLongestTimeoutSeconds));
  const auto wait_start = world.now();
  while (!(stop && stop->load())) {
    if (world.connect(address).ok()) {
      world.print_out("[desktop-tandrel] kel is up at " + address_text(address));
      break;
    }
    if (world.now() - wait_start > timeout) {
      world.print_err("[desktop-tandrel] timeout waiting for kel on " + address_text(address));
      break;
    }
    world.sleep(kReadinessInterval);
  }
}

namespace {

// The group holds the server and every helper it started; ending only the first process would
// leave the server's own children running.
void end_group(platform::ChildProcess& child) {
  if (!child.kill_group().ok()) (void)child.kill();
  child.wait();
}

}  // namespace

void ShellState::store_started_server(std::unique_ptr<platform::ChildProcess> child) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The application may end while the server is still being started beside it.
  if (ended_ && child) {
    end_group(*child);
    return;
  }
  child_ = std::move(child);
}

void ShellState::end_started_server() {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  if (!child_) return;
  end_group(*child_);
}

struct BackgroundServerStart::Progress {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;  // the first attempt and the start are over, the child is with the state
  bool done = false;
  std::function<void()> ready;
  std::atomic<bool> stop{false};
};

BackgroundServerStart::BackgroundServerStart(ServerSettings settings, AgentServerWorld world,
                                             std::shared_ptr<ShellState> state)
    : progress_(std::make_shared<Progress>()) {
  // Detached: a wait of up to the start time-out must not hold up the application's end, and
  // everything the thread touches is its own or shared.
  std::thread([settings = std::move(settings), world = std::move(world), state = std::move(state),
               progress = progress_] {
    ServerStart start = reuse_or_start_agent_server(settings, world);
    state->store_started_server(std::move(start.child));
    {
      std::lock_guard lock(progress->mutex);
      progress->started = true;
    }
    progress->changed.notify_all();
    if (!start.reused) wait_for_agent_server(settings, world, &progress->stop);
    // Run under the lock, so that forget() cannot return while it runs.
    std::lock_guard lock(progress->mutex);
    progress->done = true;
    if (progress->ready) std::exchange(progress->ready, nullptr)();
  }).detach();
}

void BackgroundServerStart::when_ready(std::function<void()> ready) {
  {
    std::lock_guard lock(progress_->mutex);
    if (!progress_->done) {
      progress_->ready = std::move(ready);
      return;
    }
  }
  if (ready) ready();
}

void BackgroundServerStart::forget(std::chrono::milliseconds start_bound) {
  progress_->stop = true;
  std::unique_lock lock(progress_->mutex);
  progress_->ready = nullptr;
  // A server spawned but not yet handed to the state when the process ends would outlive it.
  // The bound covers a first attempt that hangs (a remote address): nothing is spawned then.
  progress_->changed.wait_for(lock, start_bound, [this] { return progress_->started; });
}

std::string default_agent_server_dir() { return PELLMAR_KEL_DIR; }

}  // namespace shell
