// Key-tool failures that only the Secret Service shows: an unreachable session bus, and items
// that another program stored in ways the tools cannot use.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "integration/keys/key_tools_fixture.h"
#include "platform/process.h"

namespace keys_test {

void clear_credential(std::string_view name) {
  // secret-tool clears every matching item; it ends with 1 when there was nothing to clear.
  const auto run = run_program("secret-tool", {"clear", "service", "Corveth Desktop", "username", std::string(name)});
  ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.err;
  ASSERT_EQ(shell::open_credential_entry(name)->read().error(), kNoEntry.substr(1)) << run.err;
}

}  // namespace keys_test

namespace {

using keys_test::KeyTools;
using keys_test::kNoEntry;
using keys_test::ProgramRun;

// A session bus of the test's own with nothing on it: no keyring service, and none that it could
// start (no service folders). Its address, once it listens.
class EmptyBus {
 public:
  explicit EmptyBus(const std::filesystem::path& dir) {
    const auto config = dir / "empty-bus.conf";
    test_support::write_file(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>"
                                     "<type>session</type><listen>unix:path=" + (dir / "empty-bus").string() +
                                     "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                     "<allow own=\"*\"/></policy></busconfig>\n");
    platform::ProcessSpec spec;
    spec.program = "dbus-daemon";
    spec.args = {"--config-file=" + config.string(), "--nofork", "--print-address"};
    spec.stdout_mode = platform::OutputMode::Pipe;
    spec.stderr_mode = platform::OutputMode::Discard;
    auto started = platform::spawn_process(spec);
    if (!started.ok()) return;
    daemon_ = std::move(started.value());
    if (auto line = test_support::line_text(daemon_->read_stdout_line())) address_ = *line;
  }
  ~EmptyBus() {
    if (!daemon_) return;
    (void)daemon_->kill();
    daemon_->wait();
  }
  const std::string& address() const { return address_; }

 private:
  std::unique_ptr<platform::ChildProcess> daemon_;
  std::string address_;
};

// The store cannot be reached: each mode says in one line what could not be reached, after its
// own prefix, naming the keyring; the system's own words follow in brackets.
TEST_F(KeyTools, UnreachableStoreFailsWithOneLineThatSaysWhatWasNotReached) {
  const EmptyBus empty_bus(scratch_.path());
  ASSERT_FALSE(empty_bus.address().empty()) << "the test's own bus did not start";
  const std::string prefix = "无法访问系统密钥环（Secret Service）：";
  const struct {
    std::optional<std::string> address;
    std::string what;
  } buses[] = {
      {"unix:path=" + (scratch_ / "no-such-bus").string(), "无法连接 D-Bus 会话总线（"},
      {"", "没有 D-Bus 会话总线（DBUS_SESSION_BUS_ADDRESS 未设置）（"},
      {empty_bus.address(), "会话总线上没有密钥环服务（如 gnome-keyring、KWallet）（"},
  };
  const struct {
    std::vector<std::string> args;
    std::string failed;
  } modes[] = {
      {{"--set-key", "MIMO_API_KEY=sk-unreachable"}, "保存失败："},
      {{"--del-key", "MIMO_API_KEY"}, "删除失败："},
      {{"--list-keys"}, "读取失败："},
  };
  for (const auto& bus : buses) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(mode.args[0] + " on " + bus.address.value_or("<unset>"));
      const ProgramRun run = pellmar(mode.args, {{"DBUS_SESSION_BUS_ADDRESS", bus.address}});
      const std::string start = mode.failed + prefix + bus.what;
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.exit_code, 1);
      EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
      EXPECT_GT(run.err.size(), start.size() + std::string("）\n").size()) << "the system's own words are missing";
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // exactly one line
    }
  }
  EXPECT_EQ(stored("MIMO_API_KEY"), kNoEntry);
}

}  // namespace

namespace {

// Items put into the keyring by another program, as secret-tool stores them.
ProgramRun secret_tool_store(const std::string& label, const std::string& secret,
                             std::vector<std::string> extra_attributes) {
  std::vector<std::string> args{"store", "--label=" + label, "service", "Corveth Desktop"};
  args.insert(args.end(), extra_attributes.begin(), extra_attributes.end());
  return keys_test::run_program("secret-tool", args, {}, std::chrono::seconds(30), secret);
}

TEST_F(KeyTools, ReportsItemsItCannotUseAsFailures) {
  ASSERT_EQ(secret_tool_store("first", secret("sk-first-item"), {"username", "MIMO_API_KEY"}).exit_code, 0);
  ASSERT_EQ(secret_tool_store("second", secret("sk-second-item"), {"username", "MIMO_API_KEY", "extra", "1"})
                .exit_code, 0);
  const std::string ambiguous = "Entry is matched by 2 credentials: [\"first\", \"second\"]\n";
  expect_run(pellmar({"--set-key", "MIMO_API_KEY=sk-third-item"}), "", "保存失败：" + ambiguous, 1);
  expect_run(pellmar({"--del-key", "MIMO_API_KEY"}), "", "删除失败：" + ambiguous, 1);
  expect_run(pellmar({"--list-keys"}), "", "读取失败：" + ambiguous, 1);
  EXPECT_TRUE(shell::managed_api_keys().empty());  // the lenient reader leaves it out
  clear_all();

  ASSERT_EQ(secret_tool_store("bad", secret("\xff\xfe" "ab-unreadable"), {"username", "ZHIPU_API_KEY"}).exit_code, 0);
  EXPECT_EQ(stored("ZHIPU_API_KEY"), "!Data is not UTF-8 encoded");
  expect_run(pellmar({"--list-keys"}), "", "读取失败：Data is not UTF-8 encoded\n", 1);
  expect_run(pellmar({"--set-key", "ZHIPU_API_KEY=sk-fixed"}),
             "已保存 ZHIPU_API_KEY 到 系统密钥环（Secret Service）\n", "", 0);
  expect_run(pellmar({"--list-keys"}), "ZHIPU_API_KEY=***\n", "", 0);
}

}  // namespace
