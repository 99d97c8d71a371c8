// The app-server client against the stand-in Codex app-server (a real node child).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "accounts/app_server.h"
#include "integration/accounts/accounts_support.h"

namespace {

using accounts::AppServer;
using accounts_test::CodexInstall;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

accounts::AppServerSetup setup_of(const CodexInstall& install) { return install.setup().server; }

std::unique_ptr<AppServer> spawn(const CodexInstall& install) {
  auto server = AppServer::spawn(setup_of(install));
  if (!server.ok()) ADD_FAILURE() << server.error();
  return server.ok() ? std::move(server.value()) : nullptr;
}

// Waits up to 5 s for the stand-in to have received `count` lines.
std::vector<core::Json> wait_for_received(const CodexInstall& install, std::size_t count) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  auto lines = install.received();
  while (lines.size() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(20));
    lines = install.received();
  }
  return lines;
}

TEST(AppServer, OpeningExchangeIdsAndChildSetup) {
  test_support::ScopedEnv inherited("NODE_OPTIONS", "--max-old-space-size=64");
  CodexInstall install;
  auto server = spawn(install);
  ASSERT_TRUE(server);
  auto account = server->request("account/read", core::Json::object(), milliseconds(5000));
  ASSERT_TRUE(account.ok()) << account.error();
  EXPECT_EQ((*account)["account"], nullptr);

  const auto lines = wait_for_received(install, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(core::to_json_text(lines[0]),
            "{\"id\":1,\"method\":\"initialize\",\"params\":{\"capabilities\":{\"experimentalApi\":false,"
            "\"requestAttestation\":false},\"clientInfo\":{\"name\":\"kelderon\",\"title\":\"Kelderon\","
            "\"version\":\"0.0.1\"}}}");
  EXPECT_EQ(core::to_json_text(lines[1]), "{\"method\":\"initialized\"}");
  EXPECT_EQ(core::to_json_text(lines[2]), "{\"id\":2,\"method\":\"account/read\",\"params\":{}}");

  const core::Json start = install.start_record();
  EXPECT_EQ(start["argv"], core::Json({accounts::codex_launcher_path(install.dir()), "app-server", "--stdio"}));
  EXPECT_EQ(start["cwd"], install.dir());
  // The inherited value is replaced (by the system-CA switch where this node knows it).
  EXPECT_NE(start["env"].value("NODE_OPTIONS", ""), "--max-old-space-size=64");

  // The child is stopped and collected when the client goes.
  const int pid = start["pid"].get<int>();
  server.reset();
  EXPECT_NE(::kill(pid, 0), 0);
}

TEST(AppServer, ErrorResultAndNeitherReplies) {
  CodexInstall install(core::Json{{"methods",
                         {{"t/both", {{"reply", {{"error", {{"code", 1}, {"message", "bad"}}}, {"result", 1}}}}},
                          {"t/null-error", {{"reply", {{"error", nullptr}}}}},
                          {"t/neither", {{"reply", core::Json::object()}}},
                          {"t/result", {{"reply", {{"result", {{"x", "值"}}}}}}},
                          {"t/with-method", {{"reply", {{"result", 5}, {"method", "also/a/method"}}}}}}}});
  auto server = spawn(install);
  ASSERT_TRUE(server);
  struct Case {
    const char* method;
    bool ok;
    std::string text;
  } cases[] = {
      {"t/both", false, "t/both 失败：{\"code\":1,\"message\":\"bad\"}"},
      {"t/null-error", false, "t/null-error 失败：null"},
      {"t/neither", true, "null"},
      {"t/result", true, "{\"x\":\"值\"}"},
      {"t/with-method", true, "5"},
      {"t/unknown", false, "t/unknown 失败：{\"code\":-32601,\"message\":\"unknown method t/unknown\"}"},
  };
  for (const auto& c : cases) {
    const auto reply = server->request(c.method, core::Json::object(), milliseconds(5000));
    ASSERT_EQ(reply.ok(), c.ok) << c.method;
    EXPECT_EQ(reply.ok() ? core::to_json_text(reply.value()) : reply.error(), c.text) << c.method;
  }
  // A reply that also carries a method is no notification.
  EXPECT_FALSE(server->take_notification("also/a/method"));
}

TEST(AppServer, NotificationsAreKeptAndTheServersRequestsAnswered) {
  const core::Json steps = {
      {{"send", {{"method", "note/first"}, {"params", 1}}}},
      {{"send", {{"id", "7"}, {"method", "note/text-id"}}}},
      {{"send", {{"id", -3}, {"method", "note/negative-id"}}}},
      {{"raw", "   "}},
      {{"raw", "not json"}},
      {{"raw", "[1,2]"}},
      {{"send", {{"id", 999}, {"result", "nobody waits"}}}},
      {{"send", {{"method", "note/first"}, {"params", 2}}}},
      {{"send", {{"id", 101}, {"method", "item/permissions/requestApproval"}}}},
      {{"send", {{"id", 102}, {"method", "item/fileChange/requestApproval"}}}},
      {{"send", {{"id", 103}, {"method", "item/tool/requestUserInput"}}}},
      {{"send", {{"id", 104}, {"method", "mcpServer/elicitation/request"}}}},
      {{"send", {{"id", 105}, {"method", "item/requestApproval/extra"}}}},
  };
  CodexInstall install(core::Json{{"methods",
                         {{"t/go", {{"reply", {{"result", true}}}, {"then", steps}}},
                          {"t/sync", {{"reply", {{"result", 0}}}}}}}});
  auto setup = setup_of(install);
  setup.kept_notifications = {"note/first", "note/text-id", "note/negative-id"};
  auto spawned = AppServer::spawn(setup);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  auto& server = spawned.value();
  ASSERT_TRUE(server->request("t/go", core::Json::object(), milliseconds(5000)).ok());
  // The stand-in answers in order, so once this reply is in, every line before it has been read.
  ASSERT_TRUE(server->request("t/sync", core::Json::object(), milliseconds(5000)).ok());

  const auto first = server->take_notification("note/first");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["params"], 1);
  EXPECT_EQ((*server->take_notification("note/first"))["params"], 2);
  EXPECT_FALSE(server->take_notification("note/first"));
  EXPECT_TRUE(server->take_notification("note/text-id"));
  EXPECT_TRUE(server->take_notification("note/negative-id"));

  // initialize, initialized, t/go, t/sync and the five answers, in whatever order they came.
  const auto lines = wait_for_received(install, 9);
  std::map<std::uint64_t, std::string> answers;
  for (const auto& line : lines) {
    if (line.contains("result") && !line.contains("method")) answers[line["id"].get<std::uint64_t>()] = core::to_json_text(line["result"]);
    EXPECT_NE(line.value("id", core::Json()), "7") << "a text id is never answered";
  }
  EXPECT_EQ(answers, (std::map<std::uint64_t, std::string>{
                         {101, "{\"permissions\":{},\"scope\":\"turn\"}"},
                         {102, "{\"decision\":\"cancel\"}"},
                         {103, "{\"answers\":{}}"},
                         {104, "{\"_meta\":null,\"action\":\"decline\",\"content\":null}"},
                         {105, "{}"},
                     }));
}

TEST(AppServer, OnlyKeptNotificationsAreKeptAndOnlyUpToTheLimit) {
  core::Json steps = core::Json::array();
  for (int i = 0; i < 100; ++i) {
    steps.push_back({{"send", {{"method", "note/other"}, {"params", i}}}});
    steps.push_back({{"send", {{"method", "note/kept"}, {"params", i}}}});
  }
  CodexInstall install(core::Json{{"methods",
                         {{"t/go", {{"reply", {{"result", true}}}, {"then", steps}}},
                          {"t/sync", {{"reply", {{"result", 0}}}}}}}});
  auto setup = setup_of(install);
  setup.kept_notifications = {"note/kept"};
  auto spawned = AppServer::spawn(setup);
  ASSERT_TRUE(spawned.ok()) << spawned.error();
  auto& server = spawned.value();
  ASSERT_TRUE(server->request("t/go", core::Json::object(), milliseconds(5000)).ok());
  ASSERT_TRUE(server->request("t/sync", core::Json::object(), milliseconds(5000)).ok());

  EXPECT_FALSE(server->take_notification("note/other"));
  // The first ones are kept, in order; those that came while the list was full are gone.
  for (std::size_t i = 0; i < accounts::kKeptNotificationLimit; ++i) {
    const auto kept = server->take_notification("note/kept");
    ASSERT_TRUE(kept) << i;
    EXPECT_EQ((*kept)["params"], i);
  }
  EXPECT_FALSE(server->take_notification("note/kept"));
}

TEST(AppServer, ALineNestedTooDeepIsSkippedAsOneThatIsNotJson) {
  const std::string deep = test_support::nested_arrays(200'000);
  // Each reply comes first nested too deep (as a result, as an error, inside the account),
  // then as it should be: the deep ones are skipped and the request takes the good one.
  const core::Json deep_lines = {
      {"initialize",
       {{"reply", nullptr},
        {"then",
         {{{"raw", "{\"id\":1,\"result\":" + deep + "}"}},
          {{"raw", "{\"id\":1,\"error\":" + deep + "}"}},
          {{"send", {{"id", 1}, {"result", {{"userAgent", "fine"}}}}}}}}}},
      {"account/read",
       {{"reply", nullptr},
        {"then",
         {{{"raw", "{\"id\":2,\"result\":{\"account\":{\"type\":\"chatgpt\",\"email\":" + deep + "}}}"}},
          {{"send", {{"id", 2}, {"result", {{"account", {{"type", "chatgpt"}, {"email", "a@b.c"}}}}}}}}}}}},
  };
  CodexInstall install(core::Json{{"methods", deep_lines}});
  auto server = spawn(install);
  ASSERT_TRUE(server);
  const auto account = server->request("account/read", core::Json::object(), milliseconds(5000));
  ASSERT_TRUE(account.ok()) << account.error();
  EXPECT_EQ((*account)["account"]["email"], "a@b.c");
}

TEST(AppServer, ARequestTimesOutAndItsLateReplyIsDropped) {
  CodexInstall install(core::Json{{"methods",
                         {{"t/slow", {{"reply", {{"result", "late"}}}, {"delayMs", 3000}}},
                          {"t/after", {{"reply", {{"result", "mine"}}}}}}}});
  auto server = spawn(install);
  ASSERT_TRUE(server);
  const auto started = Clock::now();
  const auto slow = server->request("t/slow", core::Json::object(), milliseconds(300));
  const auto waited = Clock::now() - started;
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error(), "t/slow 超时");
  EXPECT_GE(waited, milliseconds(300));
  EXPECT_LT(waited, milliseconds(2700));  // well before the late reply, also on a loaded machine
  // The stand-in answers t/after only after the late reply, which must not be taken for it.
  const auto after = server->request("t/after", core::Json::object(), milliseconds(5000));
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(*after, "mine");
}

TEST(AppServer, StartFailures) {
  test_support::TempDir empty;
  accounts::AppServerSetup missing;
  missing.install_dir = empty.str();
  missing.add_proxy_env = [](platform::ProcessSpec&) {};
  auto no_launcher = AppServer::spawn(missing);
  ASSERT_FALSE(no_launcher.ok());
  EXPECT_EQ(no_launcher.error(), "找不到 codex 启动器：" + empty.str() + "/" + accounts::kCodexLauncherRelative);
  EXPECT_EQ(accounts::codex_launcher_path(empty.str() + "/"), empty.str() + "/" + accounts::kCodexLauncherRelative);

  CodexInstall install(core::Json{{"methods", {{"initialize", {{"reply", nullptr}}}}}});
  accounts::AppServerSetup silent = setup_of(install);
  // Long enough for node to start and write its record on a loaded machine.
  silent.initialize_timeout = milliseconds(3000);
  auto no_answer = AppServer::spawn(silent);
  ASSERT_FALSE(no_answer.ok());
  EXPECT_EQ(no_answer.error(), "initialize 超时");
  EXPECT_NE(::kill(install.start_record()["pid"].get<int>(), 0), 0) << "the child was stopped";

  test_support::ScopedEnv no_node("PATH", empty.str());
  auto no_program = AppServer::spawn(setup_of(install));
  ASSERT_FALSE(no_program.ok());
  EXPECT_EQ(no_program.error(), "拉起 codex app-server 失败：No such file or directory (os error 2)");
}

TEST(AppServer, AChildThatFloodsItsErrorOutputStillAnswers) {
  CodexInstall install(core::Json{{"stderrBytes", 4 * 1024 * 1024}});
  auto server = spawn(install);
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->request("account/read", core::Json::object(), milliseconds(10000)).ok());
}

}  // namespace
