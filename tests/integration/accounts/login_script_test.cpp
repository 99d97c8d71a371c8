// The login-script runner against the scripted stand-in script (a real node child).
#include <gtest/gtest.h>
#include <signal.h>

#include <future>
#include <thread>

#include "accounts/login_script.h"
#include "accounts/login_script_line.h"
#include "accounts/sign_in.h"
#include "integration/accounts/accounts_support.h"
#include "platform/buffered_stream.h"

namespace {

using std::chrono::milliseconds;

// Runs the login-script runner on a scripted node child and checks the result it draws from the
// child's output. LOGIN_STANDIN_* variables tell the script what to print, how long to stay and
// where to record its process id, arguments and environment. The setup's functions append echoes,
// callbacks and opened links to one event list, so a test can compare their order across kinds.
// Tests of output that could block the runner go through a time limit that ends the recorded
// processes, so a stuck call fails instead of hanging.
struct ScriptRun {
  core::Result<std::string> result = core::fail("not run");
  std::vector<std::string> events;  // callbacks ("cb ..."), opened links ("open ...") and echoes
};

// The functions in the returned setup hold a reference to run, so run must outlive every call that
// uses the setup.
accounts::LoginScriptSetup scripted_setup(ScriptRun& run) {
  accounts::LoginScriptSetup setup;
  setup.script_path = std::string(PELLMAR_FIXTURES_DIR) + "/login-scripts/scripted.mjs";
  // Adds no proxy variables to the child.
  setup.add_proxy_env = [](platform::ProcessSpec&) {};
  setup.open_link = [&run](const std::string& url) {
    run.events.push_back("open " + url);
    return core::ok_status();
  };
  setup.print_line = [&run](const std::string& line) { run.events.push_back(line); };
  return setup;
}

// Runs the script once with the given output lines. adjust is applied after the defaults, so it
// can replace any of them, and the variable holding the lines is restored on return.
ScriptRun run_script(const std::vector<std::string>& lines, const std::string& action = "status",
                     const std::function<void(accounts::LoginScriptSetup&)>& adjust = {}) {
  test_support::ScopedEnv lines_env("LOGIN_STANDIN_LINES", core::to_json_text(core::Json(lines)));
  ScriptRun run;
  auto setup = scripted_setup(run);
  if (adjust) adjust(setup);
  // The flag is true for exactly "login"; an action such as "Login" passes false.
  run.result = accounts::run_login_script(action, action == "login", [&run](const std::string& url) {
    run.events.push_back("cb " + url);
  }, setup);
  return run;
}

using accounts_test::answer;

// A result line needs its keyword in capitals followed by text: a bare "OK", "ok done" and "Err
// failed" all count for nothing. The blanks around the text are dropped, so "OK  登录成功 " yields
// "登录成功". The error about an address in use is replaced by the text for a busy port.
TEST(LoginScript, TheLastResultLineWins) {
  struct Case {
    std::vector<std::string> lines;
    std::string answer;
  } cases[] = {
      {{"OK 登录成功", "ERR 后来出错"}, "ERR:后来出错"},
      {{"ERR 先出错", "OK  登录成功 "}, "OK:登录成功"},
      {{"starting", "progress 50%"}, std::string("ERR:") + accounts::kNoResultText},
      {{}, std::string("ERR:") + accounts::kNoResultText},
      {{"OK", "ok done", "Err failed", "ERR"}, std::string("ERR:") + accounts::kNoResultText},
      {{"ERR listen EADDRINUSE: address already in use 127.0.0.1:1455"}, std::string("ERR:") + accounts::oauth_port_busy_text()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(run_script(c.lines).result), c.answer) << core::Json(c.lines);
  }
}

TEST(LoginScript, LinksGoToTheCallbackThenTheBrowserAndEveryLineIsEchoed) {
  const auto run = run_script({"DEVICE https://auth.example/device CODE-1", "URL   https://auth.example/a?b=1  ",
                               "DEVICE   ", "OK 已登录"},
                              "login");
  EXPECT_EQ(answer(run.result), "OK:已登录");
  EXPECT_EQ(run.events, (std::vector<std::string>{
                            "[chatgpt-login] DEVICE https://auth.example/device CODE-1",
                            "cb https://auth.example/device",
                            "open https://auth.example/device",
                            "[chatgpt-login] URL   https://auth.example/a?b=1  ",
                            "cb https://auth.example/a?b=1",
                            "open https://auth.example/a?b=1",
                            "[chatgpt-login] DEVICE   ",
                            "[chatgpt-login] OK 已登录",
                        }));
}

// A link that the browser does not take is told at once (the page says so beside its card);
// the sign-in goes on and its result is the script's.
TEST(LoginScript, ALinkTheBrowserDidNotTakeIsToldAndTheSignInGoesOn) {
  const auto run = run_script({"URL https://auth.example/a", "OK 已登录"}, "login", [](accounts::LoginScriptSetup& setup) {
    // The lambdas below capture by value, so each gets its own copy of the print function and does
    // not refer back into setup.
    auto& events = setup.print_line;
    setup.open_link = [events](const std::string& url) -> core::Status {
      events("open " + url);
      return core::fail("xdg-open: no method available for opening '" + url + "'");
    };
    // The report comes directly after the failed opening, before the next line of output is
    // handled.
    setup.link_not_opened = [events](const std::string& url, const std::string& error) {
      events("not opened " + url + ": " + error);
    };
  });
  EXPECT_EQ(answer(run.result), "OK:已登录");
  EXPECT_EQ(run.events, (std::vector<std::string>{
                            "[chatgpt-login] URL https://auth.example/a",
                            "cb https://auth.example/a",
                            "open https://auth.example/a",
                            "not opened https://auth.example/a: xdg-open: no method available for opening "
                            "'https://auth.example/a'",
                            "[chatgpt-login] OK 已登录",
                        }));
}

TEST(LoginScript, ArgumentsAndEnvironment) {
  test_support::TempDir dir;
  const std::string record = (dir / "record.json").string();
  test_support::ScopedEnv record_env("LOGIN_STANDIN_RECORD", record);
  // Removed from the test's own environment, so finding it in the child proves that the runner set
  // it.
  test_support::ScopedEnv no_flag("CV_HELPER_NO_OPEN", std::nullopt);
  // A value in the parent that must not reach the child unchanged. The check below also accepts a
  // child without the variable.
  test_support::ScopedEnv inherited("NODE_OPTIONS", "--max-old-space-size=64");
  const std::string script = std::string(PELLMAR_FIXTURES_DIR) + "/login-scripts/scripted.mjs";

  ASSERT_EQ(answer(run_script({"OK x"}, "login").result), "OK:x");
  core::Json start = core::Json::parse(*test_support::read_file(record));
  EXPECT_EQ(start["argv"], core::Json({"login", "--no-open"}));
  EXPECT_EQ(start["env"]["CV_HELPER_NO_OPEN"], "1");
  EXPECT_NE(start["env"].value("NODE_OPTIONS", ""), "--max-old-space-size=64");

  // The second run overwrites the record, so it is parsed again. A logout gets the bare action,
  // without "--no-open" or the variable that goes with it.
  ASSERT_EQ(answer(run_script({"OK x"}, "logout").result), "OK:x");
  start = core::Json::parse(*test_support::read_file(record));
  EXPECT_EQ(start["argv"], core::Json({"logout"}));
  EXPECT_FALSE(start["env"].contains("CV_HELPER_NO_OPEN"));
}

TEST(LoginScript, DeadlinesEndTheScript) {
  // An OK line counts only when the output ends: a script that stays is ended at the deadline.
  test_support::TempDir dir;
  test_support::ScopedEnv record_env("LOGIN_STANDIN_RECORD", (dir / "record.json").string());
  {
    // Limited to this block so that the later runs of the script end by themselves.
    test_support::ScopedEnv stay("LOGIN_STANDIN_STAY", "1");
    const auto started = std::chrono::steady_clock::now();
    // The deadline leaves node time to start and write its record on a loaded machine.
    const auto run = run_script({"OK 已登录"}, "status", [](auto& setup) { setup.other_deadline = milliseconds(3000); });
    EXPECT_EQ(answer(run.result), std::string("ERR:") + accounts::kLoginScriptTimeoutText);
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(3000));
    const int pid = core::Json::parse(*test_support::read_file(dir / "record.json"))["pid"].get<int>();
    // Signal 0 tests for existence without sending anything. A child that has ended but was not
    // collected would still be found, so a failing call proves both.
    EXPECT_NE(::kill(pid, 0), 0) << "the script was ended and collected";
  }
  // "login" alone gets the long deadline; any other action text the short one.
  test_support::ScopedEnv slow_exit("LOGIN_STANDIN_EXIT_AFTER_MS", "700");
  // The script exits after 700 ms, between the two limits. "login" has 5000 ms and gets its
  // result, while "Login" falls under the 200 ms limit and times out, which shows that the
  // comparison respects case.
  const auto shorten = [](accounts::LoginScriptSetup& setup) {
    setup.login_deadline = milliseconds(5000);
    setup.other_deadline = milliseconds(200);
  };
  EXPECT_EQ(answer(run_script({"OK 好"}, "login", shorten).result), "OK:好");
  EXPECT_EQ(answer(run_script({"OK 好"}, "Login", shorten).result), std::string("ERR:") + accounts::kLoginScriptTimeoutText);
}

// Reads either form of record: the script's JSON object with a "pid" field or a child's bare
// number, so {"pid":42} and 42 both give 42. A file that does not exist gives 0.
int recorded_pid(const std::filesystem::path& file) {
  const auto text = test_support::read_file(file);
  if (!text) return 0;
  if (text->front() != '{') return std::stoi(*text);
  return core::Json::parse(*text)["pid"].get<int>();
}

/// A "status" run of the scripted stand-in that records into `dir`, ended by the test after 20 s
/// if it has not answered by then.
core::Result<std::string> status_within_20_seconds(const test_support::TempDir& dir, ScriptRun& run) {
  auto setup = scripted_setup(run);
  // Should the call hang, ending the script closes its side of the output, which lets the runner's
  // read finish.
  return accounts_test::answer_within(std::chrono::seconds(20), [&] {
    return accounts::run_login_script("status", false, {}, setup);
  }, [&] { accounts_test::end_process(recorded_pid(dir / "record.json")); });
}

// The "OK" line read before the bad one stays the result. The remaining output must still be taken
// off the pipe, otherwise the script would block on a full pipe and never end by itself.
TEST(LoginScript, ALineThatIsNotUtf8EndsTheReadingAndTheRestIsDrained) {
  // After the bad line the script writes far more than a pipe holds, then ends by itself.
  test_support::TempDir dir;
  test_support::ScopedEnv record_env("LOGIN_STANDIN_RECORD", (dir / "record.json").string());
  test_support::ScopedEnv lines_env("LOGIN_STANDIN_LINES", core::to_json_text(core::Json({"OK 好", "URL https://a.example/"})));
  test_support::ScopedEnv more("LOGIN_STANDIN_INVALID_THEN", "40000");
  ScriptRun run;
  const auto result = status_within_20_seconds(dir, run);
  EXPECT_EQ(answer(result), "OK:好");
  // These runs pass no callback, so the link shows up as an echo and an opening without a "cb"
  // entry between them.
  EXPECT_EQ(run.events, (std::vector<std::string>{"[chatgpt-login] OK 好", "[chatgpt-login] URL https://a.example/",
                                                  "open https://a.example/"}))
      << "nothing after the bad line is echoed or acted on";
}

// Unlike a line that is not UTF-8, one that is too long overrides an "OK" received earlier and
// makes the whole call an error.
TEST(LoginScript, ALineLongerThanTheLimitFailsTheCallAndTheRestIsDrained) {
  // The line is a mebibyte past the limit, far more than a pipe holds, and a result line follows.
  test_support::TempDir dir;
  test_support::ScopedEnv record_env("LOGIN_STANDIN_RECORD", (dir / "record.json").string());
  test_support::ScopedEnv lines_env("LOGIN_STANDIN_LINES", core::to_json_text(core::Json({"OK 好"})));
  // 1 << 20 is 1,048,576 bytes, added to the limit.
  test_support::ScopedEnv long_line("LOGIN_STANDIN_LONG_LINE", std::to_string(platform::kLineLimit + (1 << 20)));
  ScriptRun run;
  const auto result = status_within_20_seconds(dir, run);
  EXPECT_EQ(answer(result), "ERR:登录脚本输出的一行超过 16 MiB");
  // Stops here on an empty list, because front() on an empty vector is undefined.
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.front(), "[chatgpt-login] OK 好");
  EXPECT_EQ(run.events.size(), 1u) << "nothing after the long line is echoed or acted on";
}

// The script's child holds the same output open, so ending the script alone would not bring the
// end of the output. The runner has to return at its deadline all the same, and both processes
// have to be gone afterwards.
TEST(LoginScript, EachCallEndsAtItsDeadlineWhateverTheScriptDoes) {
  // A script that goes on writing after a bad line, with a child of its own on the same output.
  test_support::TempDir dir;
  test_support::ScopedEnv record_env("LOGIN_STANDIN_RECORD", (dir / "record.json").string());
  test_support::ScopedEnv child_env("LOGIN_STANDIN_CHILD", (dir / "child.pid").string());
  test_support::ScopedEnv lines_env("LOGIN_STANDIN_LINES", core::to_json_text(core::Json({"OK 好"})));
  test_support::ScopedEnv more("LOGIN_STANDIN_INVALID_THEN", "forever");
  for (const std::string action : {"status", "login"}) {
    ScriptRun run;
    auto setup = scripted_setup(run);
    // Both limits are set alike, so either action is timed against 3000 ms.
    setup.login_deadline = setup.other_deadline = milliseconds(3000);
    const auto started = std::chrono::steady_clock::now();
    const auto result = accounts_test::answer_within(std::chrono::seconds(30), [&] {
      // Run inside the exclusive sign-in so that the end of the round can check that a timed-out
      // call gives the sign-in free again.
      return accounts::run_exclusive_sign_in([&] { return accounts::run_login_script(action, false, {}, setup); });
    }, [&] {
      // Reached when the call outlasts 30 s. Both processes are ended, since either one could keep
      // the output open.
      accounts_test::end_process(recorded_pid(dir / "child.pid"));
      accounts_test::end_process(recorded_pid(dir / "record.json"));
    });
    EXPECT_EQ(answer(result), std::string("ERR:") + accounts::kLoginScriptTimeoutText) << action;
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(3000)) << action;
    for (const char* file : {"record.json", "child.pid"}) {
      const int pid = recorded_pid(dir / file);
      EXPECT_TRUE(accounts_test::wait_until([&] { return accounts_test::process_ended(pid); }, milliseconds(10'000)))
          << action << ": " << file << " names a process that runs on";
      // Cleans up after a failed expectation, so that a process left from "status" does not run on
      // into the "login" round.
      accounts_test::end_process(pid);
    }
    // The sign-in is over: the next one is not refused.
    EXPECT_EQ(answer(accounts::run_exclusive_sign_in([] { return core::Result<std::string>(std::string("next")); })),
              "OK:next") << action;
  }
}

// Two ways for the start to fail, told apart by their messages: a script path that does not exist
// is named in full, while a missing node comes back as the system's error for a file not found.
TEST(LoginScript, StartFailures) {
  ScriptRun run;
  auto setup = scripted_setup(run);
  setup.script_path = "/nonexistent/pi-ai-codex-login.mjs";
  EXPECT_EQ(answer(accounts::run_login_script("status", false, {}, setup)),
            "ERR:找不到登录脚本：/nonexistent/pi-ai-codex-login.mjs");
  test_support::TempDir empty;
  // With an empty directory as the whole PATH, node cannot be found. The script path is valid
  // here, so the failure comes from starting the process.
  test_support::ScopedEnv no_node("PATH", empty.str());
  EXPECT_EQ(answer(accounts::run_login_script("status", false, {}, scripted_setup(run))),
            "ERR:拉起登录脚本失败：No such file or directory (os error 2)");
}

}  // namespace
