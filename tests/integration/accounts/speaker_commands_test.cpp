// The speaker commands through the command driver against the stand-in agent server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/text.h"
#include "integration/accounts/accounts_support.h"
#include "platform/net.h"
#include "platform/process.h"
#include "support/secret_leaks.h"

namespace fs = std::filesystem;

namespace {

using test_support::invoke;

// start_server must run before calls that need an answer, since it sets the port that call hands
// to the command. Replies are compared as text with an outcome prefix.
class SpeakerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::isolate_environment(root_);
    // Lies under root_ so that the scan in TearDown, which covers root_, also sees what the
    // commands leave there.
    test_support::isolate_temporary_folder(root_ / "tmp");
  }
  // OtherSignInPhases also calls this by hand between two servers, so it must work with or without
  // a server and more than once in a test.
  void TearDown() override {
    // The server is stopped and waited for first, so its request log is complete when the scan
    // reads it.
    if (server_) {
      (void)server_->kill();
      server_->wait();
    }
    // An imported pass token lies in the speaker's sign-in file only: in no other file of the
    // homes, the temporary folder or the stand-in's request log, and in no driver output.
    EXPECT_EQ(test_support::secret_leaks(tokens_, {{root_.path()}, test_support::driver_output(), {token_file()}}),
              std::vector<std::string>{});
  }
  fs::path token_file() const { return root_ / "home" / ".kel" / ".xiaoai-token.json"; }

  // Starts the stand-in on a free port with the given extra environment.
  void start_server(const std::vector<std::pair<std::string, std::string>>& env = {}) {
    port_ = accounts_test::free_port();
    platform::ProcessSpec spec;
    spec.program = "node";
    spec.args = {std::string(PELLMAR_FIXTURES_DIR) + "/agent-server/apps/cli/lib/bin.js", "web", "--host", "127.0.0.1",
                 "--port", std::to_string(port_), "--no-open"};
    // The caller's list replaces env_set, so the log variable has to be appended after it.
    spec.env_set = env;
    spec.env_set.emplace_back("KEL_STANDIN_REQUEST_LOG", (root_ / "requests.jsonl").string());
    // Discarded rather than piped: nobody reads the output here, and a full pipe would block the
    // server.
    spec.stdout_mode = platform::OutputMode::Discard;
    spec.stderr_mode = platform::OutputMode::Discard;
    auto child = platform::spawn_process(spec);
    ASSERT_TRUE(child.ok()) << child.error();
    server_ = std::move(child.value());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Tries every 30 ms for about ten seconds. The probe leaves no line in the request log, which
    // the first test compares in full.
    while (!platform::tcp_connect("127.0.0.1", port_).ok()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stand-in did not come up";
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
  }

  std::string call(const std::string& command, const core::Json& args = core::Json::object()) {
    // Remembered before the command runs, so that TearDown looks for the token even when the
    // import fails.
    if (args.contains("passToken") && args["passToken"].is_string()) tokens_.push_back(args["passToken"].get<std::string>());
    const auto reply = invoke(command, args, {{"KEL_PORT", std::to_string(port_)}});
    // The prefix puts success or failure into the text, so one comparison checks both.
    return (reply.ok() ? "OK:" : "ERR:") + reply.text;
  }
  // Needs a successful reply: cutting three characters removes "OK:" but leaves the colon of
  // "ERR:", which is no JSON.
  core::Json phase_of(const std::string& reply) { return core::Json::parse(reply.substr(3))["phase"]; }

  std::vector<core::Json> requests() const {
    std::vector<core::Json> lines;
    for (const auto& line : core::output_lines(test_support::read_file(root_ / "requests.jsonl").value_or(""))) {
      lines.push_back(core::Json::parse(line));
    }
    return lines;
  }

  test_support::TempDir root_;
  std::uint16_t port_ = 0;
  std::unique_ptr<platform::ChildProcess> server_;
  std::vector<std::string> tokens_;
};

TEST_F(SpeakerCommands, SignInWithAnSmsCodeThenSayAndStop) {
  start_server();
  EXPECT_EQ(call("xiaoai_status"), "OK:{\"phase\":\"idle\"}");
  EXPECT_EQ(phase_of(call("xiaoai_login_start")), "starting");
  EXPECT_EQ(phase_of(call("xiaoai_status")), "otp");

  // The blank code is refused without a request; the wrong code and the padded one both go out,
  // the latter trimmed.
  EXPECT_EQ(call("xiaoai_otp_submit", {{"code", "   "}}), "ERR:验证码不能为空");
  EXPECT_EQ(call("xiaoai_otp_submit", {{"code", "654321"}}), "ERR:验证码错误");
  EXPECT_EQ(call("xiaoai_otp_submit", {{"code", " 123456 "}}), "OK:{\"ok\":true}");
  const core::Json state = core::Json::parse(call("xiaoai_status").substr(3));
  EXPECT_EQ(state["phase"], "ok");
  EXPECT_EQ(state["devices"][0]["name"], "客厅小爱");

  EXPECT_EQ(call("xiaoai_say", {{"text", "   "}}), "ERR:播报内容不能为空");
  // The text is trimmed, and 62.9 is cut to 62 rather than rounded to 63.
  const core::Json said = core::Json::parse(call("xiaoai_say", {{"text", "  你好 a+b  "}, {"volume", 62.9}}).substr(3));
  EXPECT_EQ(said["text"], "你好 a+b");
  EXPECT_EQ(said["volume"], "62");
  EXPECT_EQ(said["pending"], false);
  // A volume of 101 is left out of the request rather than lowered to 100, so the answer holds
  // null.
  const core::Json long_text = core::Json::parse(call("xiaoai_say", {{"text", std::string(45, 'x')}, {"volume", 101}}).substr(3));
  EXPECT_EQ(long_text["totalChunks"], 3);
  EXPECT_EQ(long_text["volume"], nullptr);
  EXPECT_EQ(call("xiaoai_say", {{"text", "x"}, {"volume", "loud"}}),
            "ERR:invalid args `volume` for command `xiaoai_say`: invalid type: string \"loud\", expected f64");
  EXPECT_EQ(call("xiaoai_stop"), "OK:{\"method\":\"tts-blank\"}");
  EXPECT_EQ(call("xiaoai_logout"), "OK:{\"ok\":true}");
  // This refusal is the server's answer: the call appears as the last URL below.
  EXPECT_EQ(call("xiaoai_say", {{"text", "还在吗"}}), "ERR:小爱未登录");

  // What went over the wire: the encodings, and nothing at all for the refused calls.
  std::vector<std::string> urls;
  for (const auto& request : requests()) urls.push_back(request["url"]);
  EXPECT_EQ(urls, (std::vector<std::string>{
                      "/xiaoai-notify/login/status", "/xiaoai-notify/login/start", "/xiaoai-notify/login/status",
                      "/xiaoai-notify/login/otp?code=654321", "/xiaoai-notify/login/otp?code=123456",
                      "/xiaoai-notify/login/status", "/xiaoai-notify/say?text=%E4%BD%A0%E5%A5%BD%20a%2Bb&volume=62",
                      "/xiaoai-notify/say?text=" + std::string(45, 'x'), "/xiaoai-notify/stop",
                      "/xiaoai-notify/login/logout", "/xiaoai-notify/say?text=%E8%BF%98%E5%9C%A8%E5%90%97"}));
  const core::Json headers = requests().front()["headers"];
  EXPECT_EQ(headers, core::Json({{"host", "127.0.0.1:" + std::to_string(port_)}, {"connection", "close"}, {"accept", "application/json"}}));
}

TEST_F(SpeakerCommands, OtherSignInPhases) {
  start_server({{"KEL_STANDIN_XIAOAI_UNCONFIGURED", "1"}});
  const core::Json unconfigured = core::Json::parse(call("xiaoai_login_start").substr(3));
  EXPECT_EQ(unconfigured["phase"], "unconfigured");
  EXPECT_EQ(unconfigured["userRef"], "XIAOMI_USER_ID");
  // An imported token lets the server sign in at once.
  ASSERT_EQ(call("xiaoai_import_token", {{"userId", "42"}, {"passToken", "pt-imported-speaker"}}).substr(0, 3), "OK:");
  EXPECT_EQ(phase_of(call("xiaoai_login_start")), "ok");
  // Stops the first server and scans while its token file still exists. With the reset, a failed
  // second start leaves no old process for the final TearDown to act on.
  TearDown();
  server_.reset();

  start_server({{"KEL_STANDIN_XIAOAI_FLOW", "interactive"}});
  // With the imported token still there, the sign-in would succeed at once and not reach the
  // interactive phase.
  fs::remove(token_file());
  call("xiaoai_login_start");
  const core::Json interactive = core::Json::parse(call("xiaoai_status").substr(3));
  EXPECT_EQ(interactive["phase"], "interactive");
  EXPECT_EQ(interactive["confirmUrl"], "https://account.example/confirm?standin=1");
}

TEST_F(SpeakerCommands, NoServer) {
  // Nothing listens on this port, so the connection is refused, and the reply must name the port
  // that was tried.
  port_ = accounts_test::free_port();
  EXPECT_EQ(call("xiaoai_stop"), "ERR:连接 kel(127.0.0.1:" + std::to_string(port_) + ") 失败：Connection refused");
}

}  // namespace
