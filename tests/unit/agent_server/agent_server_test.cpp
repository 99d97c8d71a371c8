#include "shell/agent_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "support/test_support.h"

namespace shell {
namespace {

using ::testing::ElementsAre;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto found = vars.find(std::string(name));
    if (found == vars.end()) return std::nullopt;
    return found->second;
  };
}

TEST(ServerSettings, PortTextIsKeptWhileTheNumberFallsBackTo3080) {
  struct Case {
    std::optional<std::string> kel_port;
    std::uint16_t port;
    std::string port_text;
  };
  const Case cases[] = {
      {std::nullopt, 3080, "3080"}, {"4000", 4000, "4000"},   {"+3080", 3080, "+3080"},
      {"", 3080, ""},               {"-1", 3080, "-1"},       {"65535", 65535, "65535"},
      {"65536", 3080, "65536"},     {"abc", 3080, "abc"},     {"30 80", 3080, "30 80"},
      {"+", 3080, "+"},             {"++80", 3080, "++80"},   {"0", 0, "0"},
      {"99999999999999999999999", 3080, "99999999999999999999999"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.kel_port) vars["KEL_PORT"] = *c.kel_port;
    const auto settings = read_server_settings(env_of(vars), "/opt/kel", "/home/x/.kel");
    EXPECT_EQ(settings.address.port, c.port) << c.kel_port.value_or("<unset>");
    EXPECT_EQ(settings.port_text, c.port_text) << c.kel_port.value_or("<unset>");
  }
}

TEST(ServerSettings, StartTimeoutReadsUnsignedSecondsElse120) {
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {std::nullopt, 120}, {"0", 0},      {"+7", 7},   {"", 120}, {"-5", 120},
      {"1.5", 120},        {"ten", 120},  {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 120},
  };
  for (const auto& [text, seconds] : cases) {
    std::map<std::string, std::string> vars;
    if (text) vars["KEL_START_TIMEOUT"] = *text;
    EXPECT_EQ(read_server_settings(env_of(vars), "", "").start_timeout_seconds, seconds)
        << text.value_or("<unset>");
  }
}

TEST(ServerSettings, HostDirAndNodeOptionsComeFromTheEnvironment) {
  const auto defaults = read_server_settings(env_of({}), "/opt/kel", "/h");
  EXPECT_EQ(defaults.address.host, "127.0.0.1");
  EXPECT_EQ(defaults.host_text, "127.0.0.1");
  EXPECT_EQ(defaults.install_dir, "/opt/kel");
  EXPECT_EQ(defaults.server_home, "/h");
  EXPECT_FALSE(defaults.node_options);

  const auto set = read_server_settings(
      env_of({{"KEL_HOST", "localhost"}, {"KEL_DIR", "/srv/kel"}, {"NODE_OPTIONS", "--max-old-space-size=99"}}),
      "/opt/kel", "/h");
  EXPECT_EQ(set.address.host, "localhost");
  EXPECT_EQ(set.install_dir, "/srv/kel");
  EXPECT_EQ(set.node_options, "--max-old-space-size=99");

  // Text that is not valid UTF-8 counts as unset.
  EXPECT_FALSE(read_server_settings(env_of({{"NODE_OPTIONS", "--a \xff"}}), "", "").node_options);
}

TEST(NodeOptions, RebuildDropsPreloadsAndPutsTheShimFirst) {
  struct Case {
    std::optional<std::string> own;
    std::optional<std::string> shim;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"  \t ", std::nullopt, std::nullopt},
      {"--require=a.js --import=b.mjs --experimental-require-module", std::nullopt, std::nullopt},
      {"--experimental-require-module-x --max-old-space-size=64", std::nullopt, "--max-old-space-size=64"},
      // Only the "=" form is a dropped preload; a separate path token stays with its flag.
      {"--require ./x.js", std::nullopt, "--require ./x.js"},
      {"--inspect\t\t--require=x  --trace-warnings\n", std::nullopt, "--inspect --trace-warnings"},
      // U+3000 (ideographic space) separates tokens too.
      {"--a\xe3\x80\x80--b", std::nullopt, "--a --b"},
      {std::nullopt, "/h/shims/fetch-proxy-retry.cjs", "--require=\"/h/shims/fetch-proxy-retry.cjs\""},
      {"--require=old.js --inspect", "C:\\u\\.kel\\shims\\fetch-proxy-retry.cjs",
       "--require=\"C:/u/.kel/shims/fetch-proxy-retry.cjs\" --inspect"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rebuild_node_options(c.own, c.shim), c.expected) << c.own.value_or("<unset>");
  }
}

TEST(LaunchSpec, StartsTheServerCommandInItsFolderAsAGroupWithoutAConsole) {
  auto settings = read_server_settings(env_of({{"KEL_PORT", "+3080"}, {"KEL_HOST", "localhost"}}),
                                       "/opt/kel", "/h");
  EXPECT_EQ(server_command_text(settings),
            "node apps/cli/lib/bin.js web --host localhost --port +3080 --no-open");
  const auto spec = server_launch_spec(settings, {{"MOONSHOT_API_KEY", "sk"}}, std::nullopt, "/h/kel-host.log");
  const auto command = server_command(settings);
  EXPECT_EQ(spec.program, command.first);
  EXPECT_EQ(spec.args, command.second);
  EXPECT_TRUE(spec.no_console_window);
  EXPECT_EQ(spec.working_dir, "/opt/kel");
  EXPECT_TRUE(spec.new_process_group);
  EXPECT_TRUE(spec.end_with_program);
  EXPECT_THAT(spec.env_set, ElementsAre(std::pair<std::string, std::string>("MOONSHOT_API_KEY", "sk")));
  EXPECT_THAT(spec.env_remove, ElementsAre("NODE_OPTIONS"));
  EXPECT_EQ(spec.stdout_mode, platform::OutputMode::AppendToFile);
  EXPECT_EQ(spec.stderr_file, "/h/kel-host.log");

  const auto inherited = server_launch_spec(settings, {}, "--inspect", std::nullopt);
  EXPECT_TRUE(inherited.env_remove.empty());
  EXPECT_THAT(inherited.env_set, ElementsAre(std::pair<std::string, std::string>("NODE_OPTIONS", "--inspect")));
  EXPECT_EQ(inherited.stdout_mode, platform::OutputMode::Inherit);
}

// A world whose server answers from the n-th connection attempt on (never when n is 0), with a
// clock that moves 1 ms per attempt and as the start-up sleeps.
struct ScriptedWorld {
  int answers_from_attempt = 0;
  int attempts = 0;
  int spawns = 0;
  std::optional<platform::ProcessSpec> spawned;  // the last description handed to spawn
  std::chrono::steady_clock::time_point clock{};
  std::vector<std::string> out, err;

  AgentServerWorld world() {
    AgentServerWorld w;
    w.connect = [this](const ServerAddress&) -> core::Status {
      ++attempts;
      clock += std::chrono::milliseconds(1);  // an attempt takes a little time
      if (answers_from_attempt > 0 && attempts >= answers_from_attempt) return core::ok_status();
      return core::fail("Connection refused (os error 111)");
    };
    w.managed_keys = [] { return std::vector<std::pair<std::string, std::string>>{}; };
    w.detected_proxy = [] { return std::optional<std::string>(); };
    w.inject_proxy_env = [](platform::ProcessSpec&) {};
    w.spawn = [this](const platform::ProcessSpec& spec) -> core::Result<std::unique_ptr<platform::ChildProcess>> {
      ++spawns;
      spawned = spec;
      return core::fail("No such file or directory (os error 2)");
    };
    w.now = [this] { return clock; };
    w.sleep = [this](std::chrono::milliseconds ms) { clock += ms; };
    w.print_out = [this](const std::string& line) { out.push_back(line); };
    w.print_err = [this](const std::string& line) { err.push_back(line); };
    return w;
  }
};

// The first attempt, the start and the wait in one run, as the background start does them.
std::unique_ptr<platform::ChildProcess> start_or_reuse_agent_server(const ServerSettings& settings,
                                                                    const AgentServerWorld& world) {
  ServerStart start = reuse_or_start_agent_server(settings, world);
  if (!start.reused) wait_for_agent_server(settings, world);
  return std::move(start.child);
}

TEST(StartOrReuse, AnsweringServerIsReusedWithOneLineAndNoStart) {
  ScriptedWorld scripted;
  scripted.answers_from_attempt = 1;
  const auto settings = read_server_settings(env_of({}), "/nonexistent", "/nonexistent-home");
  EXPECT_EQ(start_or_reuse_agent_server(settings, scripted.world()), nullptr);
  EXPECT_EQ(scripted.spawns, 0);
  EXPECT_EQ(scripted.attempts, 1);
  EXPECT_THAT(scripted.out, ElementsAre("[desktop-tandrel] kel already running at 127.0.0.1:3080 — "
                                        "reusing existing instance"));
  EXPECT_TRUE(scripted.err.empty());
}

TEST(StartOrReuse, WaitCountsAttemptsEvery500msUntilTheTimeout) {
  struct Case {
    std::string timeout;
    int answers_from;
    int attempts_after_start;  // connection attempts after the first probe
    bool timed_out;
  };
  const Case cases[] = {
      {"0", 0, 1, true},    // one attempt, then the time-out line
      {"1", 0, 3, true},    // at about 0, 0.5 and 1.0 s; the last ends just past 1 s
      {"10", 4, 3, false},  // answers on the third attempt of the wait
  };
  for (const auto& c : cases) {
    ScriptedWorld scripted;
    scripted.answers_from_attempt = c.answers_from;
    const auto settings = read_server_settings(
        env_of({{"KEL_START_TIMEOUT", c.timeout}, {"KEL_PORT", "4321"}}), "/nonexistent", "/nonexistent-home");
    EXPECT_EQ(start_or_reuse_agent_server(settings, scripted.world()), nullptr);
    EXPECT_EQ(scripted.spawns, 1);
    EXPECT_EQ(scripted.attempts - 1, c.attempts_after_start) << c.timeout;
    ASSERT_FALSE(scripted.err.empty());
    EXPECT_EQ(scripted.err[0],
              "[desktop-tandrel] FAILED to spawn kel (pnpm kel web --host 127.0.0.1 --port 4321 "
              "--no-open (+0 managed keys)): No such file or directory (os error 2)");
    if (c.timed_out) {
      EXPECT_THAT(scripted.err.back(), "[desktop-tandrel] timeout waiting for kel on 127.0.0.1:4321");
      EXPECT_TRUE(scripted.out.empty());
    } else {
      EXPECT_THAT(scripted.out, ElementsAre("[desktop-tandrel] kel is up at 127.0.0.1:4321"));
      EXPECT_EQ(scripted.err.size(), 1u);
    }
  }
}

// The server's output goes to "kel-host.log" in its home when that file opens there; a home
// that cannot hold it (missing: the start-up makes no folder for it) leaves the output on the
// application's own streams.
TEST(StartOrReuse, ServerOutputGoesToTheLogInAUsableHomeElseToOurStreams) {
  test_support::TempDir home;
  const struct {
    std::string server_home;
    platform::OutputMode mode;
  } cases[] = {
      {home.str(), platform::OutputMode::AppendToFile},
      {(home.path() / "missing").string(), platform::OutputMode::Inherit},
      {(home.path() / "kel-host.log" / "x").string(), platform::OutputMode::Inherit},
  };
  for (const auto& c : cases) {
    ScriptedWorld scripted;
    scripted.answers_from_attempt = 2;
    start_or_reuse_agent_server(read_server_settings(env_of({}), "/nonexistent", c.server_home), scripted.world());
    ASSERT_TRUE(scripted.spawned) << c.server_home;
    EXPECT_EQ(scripted.spawned->stdout_mode, c.mode) << c.server_home;
    EXPECT_EQ(scripted.spawned->stderr_mode, c.mode) << c.server_home;
  }
  EXPECT_EQ(test_support::read_file(home.path() / "kel-host.log"), "");
}

// A started server as the exit handler sees it: it only records being ended.
struct FakeServer final : platform::ChildProcess {
  explicit FakeServer(std::shared_ptr<std::atomic<bool>> ended) : ended(std::move(ended)) {}
  std::int64_t pid() const override { return 4242; }
  bool write_stdin(const std::string&) override { return false; }
  void close_stdin() override {}
  std::string read_all_stdout() override { return {}; }
  std::string read_all_stderr() override { return {}; }
  std::optional<core::Result<std::string>> read_stdout_line() override { return std::nullopt; }
  std::optional<core::Result<std::string>> read_stderr_line() override { return std::nullopt; }
  void close_stdout() override {}
  core::Status kill() override { return core::ok_status(); }
  core::Status kill_group() override {
    *ended = true;
    return core::ok_status();
  }
  platform::CompletedProcess wait() override { return {}; }
  std::optional<platform::CompletedProcess> try_wait() override { return std::nullopt; }
  std::shared_ptr<std::atomic<bool>> ended;
};

TEST(ShellState, ServerStartedAfterTheExitHandlerRanIsEndedAtOnce) {
  for (const bool end_first : {false, true}) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    ShellState state;
    if (end_first) state.end_started_server();
    state.store_started_server(std::make_unique<FakeServer>(ended));
    EXPECT_EQ(ended->load(), end_first);
    if (!end_first) state.end_started_server();
    EXPECT_TRUE(ended->load());
  }
}

TEST(BackgroundServerStart, StartedServerReachesTheExitHandlerBeforeTheWaitEnds) {
  // The application may be ended while it still waits for the server (a signal, a log-out):
  // the exit handler must find the child then, not only once the wait is over.
  ScriptedWorld scripted;
  scripted.answers_from_attempt = 4;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto state = std::make_shared<ShellState>();
  bool ended_during_wait = false;
  AgentServerWorld world = scripted.world();
  world.spawn = [&](const platform::ProcessSpec&) -> core::Result<std::unique_ptr<platform::ChildProcess>> {
    return std::unique_ptr<platform::ChildProcess>(std::make_unique<FakeServer>(ended));
  };
  world.sleep = [&](std::chrono::milliseconds) {
    state->end_started_server();
    ended_during_wait = ended_during_wait || ended->load();
  };
  std::promise<void> ready;
  BackgroundServerStart start(read_server_settings(env_of({}), "/nonexistent", "/nonexistent-home"), world, state);
  start.when_ready([&] { ready.set_value(); });
  ready.get_future().wait();
  EXPECT_TRUE(ended_during_wait);
  EXPECT_THAT(scripted.out, ElementsAre("[desktop-tandrel] spawned kel: pnpm kel web --host 127.0.0.1 --port 3080 "
                                        "--no-open (+0 managed keys)",
                                        "[desktop-tandrel] kel is up at 127.0.0.1:3080"));
}

TEST(BackgroundServerStart, ReadyRunsOnceWhicheverSideComesFirst) {
  // The first connection attempt is held until the test lets it go.
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  ScriptedWorld scripted;
  scripted.answers_from_attempt = 1;
  AgentServerWorld world = scripted.world();
  const auto connect = world.connect;
  world.connect = [released, connect](const ServerAddress& address) {
    released.wait();
    return connect(address);
  };
  const auto settings = read_server_settings(env_of({}), "/nonexistent", "/nonexistent-home");
  BackgroundServerStart start(settings, world, std::make_shared<ShellState>());

  // Registered while the start-up still runs: called on the start-up's thread, once.
  std::promise<std::thread::id> late;
  start.when_ready([&] { late.set_value(std::this_thread::get_id()); });
  go.set_value();
  EXPECT_NE(late.get_future().get(), std::this_thread::get_id());

  // Registered once it is over: called at once, here.
  int at_once = 0;
  start.when_ready([&] { ++at_once; });
  EXPECT_EQ(at_once, 1);
  EXPECT_EQ(scripted.attempts, 1);

  // Forgotten before the start-up ends: never called.
  std::promise<void> go_again;
  std::shared_future<void> released_again = go_again.get_future().share();
  world.connect = [released_again, connect](const ServerAddress& address) {
    released_again.wait();
    return connect(address);
  };
  std::atomic<int> forgotten{0};
  auto state = std::make_shared<ShellState>();
  {
    BackgroundServerStart dropped(settings, world, state);
    dropped.when_ready([&] { ++forgotten; });
    dropped.forget();
    go_again.set_value();
  }
  // The start-up's thread holds its share of the state until it has ended.
  while (state.use_count() > 1) std::this_thread::yield();
  EXPECT_EQ(forgotten.load(), 0);
  EXPECT_EQ(scripted.attempts, 2);
}

TEST(BackgroundServerStart, ForgetAtTheExitWaitsForAServerBeingStartedAndEndsTheWait) {
  // The exit handler has run while the start-up is still in its spawn: the child must reach
  // the state (and be ended there) before the application goes on to end the process, and the
  // wait for a server that never answers must not go on behind the exit.
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto state = std::make_shared<ShellState>();
  ScriptedWorld scripted;  // never answers
  AgentServerWorld world = scripted.world();
  world.spawn = [released, ended](const platform::ProcessSpec&) -> core::Result<std::unique_ptr<platform::ChildProcess>> {
    released.wait();
    return std::unique_ptr<platform::ChildProcess>(std::make_unique<FakeServer>(ended));
  };
  // The clock stands still: only the stop can end this wait.
  world.now = [] { return std::chrono::steady_clock::time_point{}; };
  world.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  BackgroundServerStart start(read_server_settings(env_of({}), "/nonexistent", "/nonexistent-home"), world, state);
  start.when_ready([] {});
  state->end_started_server();
  std::thread release([&go] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    go.set_value();
  });
  start.forget();
  EXPECT_TRUE(ended->load());
  release.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (state.use_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_EQ(state.use_count(), 1) << "the wait went on after the exit";
}

}  // namespace
}  // namespace shell

namespace shell {
namespace {

// A server home whose name is not ASCII: the fetch-retry file and the log land in it, and the
// launch names them by their UTF-8 paths.
TEST(StartOrReuse, WritesTheShimAndTheLogIntoANonAsciiHome) {
  const test_support::TempDir scratch;
  const std::filesystem::path home = scratch / "鹿灯 home";
  std::filesystem::create_directories(home);
  ScriptedWorld scripted;
  scripted.answers_from_attempt = 2;
  platform::ProcessSpec launched;
  AgentServerWorld world = scripted.world();
  world.detected_proxy = [] { return std::optional<std::string>("http://127.0.0.1:7890"); };
  world.spawn = [&](const platform::ProcessSpec& spec) -> core::Result<std::unique_ptr<platform::ChildProcess>> {
    launched = spec;
    return core::fail("not started in this test");
  };
  const std::string home_text = test_support::text_of(home);
  const auto settings = read_server_settings(env_of({}), "/nonexistent", home_text);
  start_or_reuse_agent_server(settings, world);

  EXPECT_TRUE(scripted.err.empty() || scripted.err[0].find("写入 fetch shim 失败") == std::string::npos)
      << scripted.err[0];
  const auto shim = test_support::read_file(home / "shims" / "fetch-proxy-retry.cjs");
  ASSERT_TRUE(shim.has_value());
  EXPECT_EQ(*shim, fetch_proxy_shim_script());
  EXPECT_TRUE(std::filesystem::exists(home / "kel-host.log"));
  EXPECT_EQ(launched.stdout_file, test_support::text_of(home / "kel-host.log"));
  std::string shim_text = test_support::text_of(home / "shims" / "fetch-proxy-retry.cjs");
  for (auto& c : shim_text) c = c == '\\' ? '/' : c;
  const auto node_options = std::find_if(launched.env_set.begin(), launched.env_set.end(),
                                         [](const auto& entry) { return entry.first == "NODE_OPTIONS"; });
  ASSERT_NE(node_options, launched.env_set.end());
  EXPECT_EQ(node_options->second, "--require=\"" + shim_text + "\"");
}

}  // namespace
}  // namespace shell
