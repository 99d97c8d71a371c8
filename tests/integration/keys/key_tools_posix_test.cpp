// Key-tool failures that only the Secret Service shows: an unreachable session bus, and items
// that another program stored in ways the tools cannot use.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/keys/key_tools_fixture.h"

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

TEST_F(KeyTools, UnreachableStoreFailsWithOneLine) {
  const std::vector<keys_test::EnvChange> dead_bus{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch_ / "no-such-bus").string()}};
  struct Case {
    std::vector<std::string> args;
    std::string prefix;
  } cases[] = {
      {{"--set-key", "MIMO_API_KEY=sk-unreachable"}, "保存失败：Couldn't access platform secure storage: "},
      {{"--del-key", "MIMO_API_KEY"}, "删除失败：Couldn't access platform secure storage: "},
      {{"--list-keys"}, "读取失败：Couldn't access platform secure storage: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun run = pellmar(c.args, dead_bus);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind(c.prefix, 0), 0u) << run.err;
    EXPECT_GT(run.err.size(), c.prefix.size() + 1) << "the store's own reason is missing";
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;  // exactly one line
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
