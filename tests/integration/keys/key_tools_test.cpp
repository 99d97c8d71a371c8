// The console key tools run as the real program against the private session's gnome-keyring.
// Every test here stores the managed names in one shared keyring, so the folder runs serially.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "integration/keys/run_support.h"
#include "platform/credential_store.h"
#include "shell/credentials.h"
#include "support/test_support.h"

namespace {

using keys_test::ProgramRun;

const char* const kNameList =
    "[\"ZHIPU_API_KEY\", \"ZHIPU_CODING_API_KEY\", \"MOONSHOT_API_KEY\", "
    "\"OPENROUTER_API_KEY\", \"MIMO_API_KEY\"]";

const std::string kNoEntry = "!No matching entry found in secure storage";

bool in_private_session() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* flag = std::getenv("PELLMAR_PRIVATE_SESSION");
  return bus != nullptr && *bus != '\0' && flag != nullptr && std::string(flag) == "1";
}

class KeyTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(in_private_session())
        << "these tests write to the Secret Service and must run inside "
           "tests/tools/private-session.sh (DBUS_SESSION_BUS_ADDRESS set and "
           "PELLMAR_PRIVATE_SESSION=1); refusing to touch any other keyring";
    clear_all();
  }
  void TearDown() override {
    if (in_private_session()) clear_all();
  }

  // Removes every item of the managed names, however many match each (secret-tool clears all;
  // it ends with 1 when there was nothing to clear).
  static void clear_all() {
    for (const auto name : shell::kManagedKeyNames) {
      const auto run = keys_test::run_program(
          "secret-tool", {"clear", "service", "Corveth Desktop", "username", std::string(name)});
      ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1) << run.err;
      ASSERT_EQ(stored(name), kNoEntry) << run.err;
    }
  }

  // The stored value of a name, or the store's failure text prefixed by "!".
  static std::string stored(std::string_view name) {
    auto value = shell::open_credential_entry(name)->read();
    return value ? *value : "!" + value.error();
  }

  ProgramRun pellmar(std::vector<std::string> args, std::vector<keys_test::EnvChange> env = {}) {
    env.emplace_back("KEL_HOME", (scratch_ / "kel").string());
    return keys_test::run_program(PELLMAR_BIN, args, env);
  }

  static void expect_run(const ProgramRun& run, const std::string& out, const std::string& err,
                         int exit_code) {
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, err);
    EXPECT_EQ(run.exit_code, exit_code);
  }

  test_support::TempDir scratch_;
};

TEST_F(KeyTools, ListsNothingWhenNothingIsStored) {
  expect_run(pellmar({"--list-keys"}), "（尚未配置任何密钥）\n", "", 0);
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "kel"));  // console modes keep no log
}

TEST_F(KeyTools, StoresTrimmedValuesAndListsThemInTheFixedOrder) {
  expect_run(pellmar({"--set-key", "MIMO_API_KEY=  sk-mimo \t"}),
             "已保存 MIMO_API_KEY 到 Windows 凭据管理器\n", "", 0);
  expect_run(pellmar({"--set-key", "ZHIPU_API_KEY=a=b==c", "ignored"}),
             "已保存 ZHIPU_API_KEY 到 Windows 凭据管理器\n", "", 0);
  EXPECT_EQ(stored("MIMO_API_KEY"), "sk-mimo");
  EXPECT_EQ(stored("ZHIPU_API_KEY"), "a=b==c");
  expect_run(pellmar({"--list-keys"}), "ZHIPU_API_KEY=***\nMIMO_API_KEY=***\n", "", 0);

  // Storing again replaces the one item instead of adding a second.
  expect_run(pellmar({"--set-key", "MIMO_API_KEY=\u3000新值\u3000"}),
             "已保存 MIMO_API_KEY 到 Windows 凭据管理器\n", "", 0);
  EXPECT_EQ(stored("MIMO_API_KEY"), "新值");
}

TEST_F(KeyTools, EmptyValuesAreStoredButNeitherListedNorHandedOn) {
  expect_run(pellmar({"--set-key", "MOONSHOT_API_KEY="}),
             "已保存 MOONSHOT_API_KEY 到 Windows 凭据管理器\n", "", 0);
  expect_run(pellmar({"--set-key", "OPENROUTER_API_KEY=   "}),
             "已保存 OPENROUTER_API_KEY 到 Windows 凭据管理器\n", "", 0);
  EXPECT_EQ(stored("MOONSHOT_API_KEY"), "");
  EXPECT_EQ(stored("OPENROUTER_API_KEY"), "");
  expect_run(pellmar({"--list-keys"}), "（尚未配置任何密钥）\n", "", 0);

  // A value stored with blanks by someone else is handed on exactly as stored.
  ASSERT_TRUE(shell::open_credential_entry("ZHIPU_CODING_API_KEY")->write(" padded ").ok());
  const std::vector<shell::ManagedApiKey> expected{{"ZHIPU_CODING_API_KEY", " padded "}};
  EXPECT_EQ(shell::managed_api_keys(), expected);
}

TEST_F(KeyTools, RefusesMalformedArgumentsWithoutStoringAnything) {
  const std::string choose = std::string("，可选：") + kNameList;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--set-key", "ZHIPU_API_KEY"},
       std::string("格式应为 --set-key NAME=value，NAME ∈ ") + kNameList + "\n"},
      {{"--set-key", ""}, std::string("格式应为 --set-key NAME=value，NAME ∈ ") + kNameList + "\n"},
      {{"--set-key", "zhipu_api_key=x"}, "未知的密钥名 zhipu_api_key" + choose + "\n"},
      {{"--set-key", "ZHIPU_API_KEY =x"}, "未知的密钥名 ZHIPU_API_KEY " + choose + "\n"},
      {{"--set-key", " MIMO_API_KEY=x"}, "未知的密钥名  MIMO_API_KEY" + choose + "\n"},
      {{"--set-key", "GITHUB_TOKEN=x"}, "未知的密钥名 GITHUB_TOKEN" + choose + "\n"},
      {{"--set-key", "=x"}, "未知的密钥名 " + choose + "\n"},
      {{"--del-key", "mimo_api_key"}, "未知的密钥名 mimo_api_key\n"},
      {{"--del-key", "MIMO_API_KEY=x"}, "未知的密钥名 MIMO_API_KEY=x\n"},
      {{"--del-key", ""}, "未知的密钥名 \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " [" + c.args[1] + "]");
    expect_run(pellmar(c.args), "", c.err, 1);
  }
  EXPECT_TRUE(shell::managed_api_keys().empty());
  EXPECT_EQ(stored("ZHIPU_API_KEY"), kNoEntry);
}

TEST_F(KeyTools, DeletesStoredKeysAndAcceptsMissingOnes) {
  expect_run(pellmar({"--del-key", "MIMO_API_KEY"}), "MIMO_API_KEY 本就不存在\n", "", 0);
  ASSERT_EQ(pellmar({"--set-key", "MIMO_API_KEY=v"}).exit_code, 0);
  ASSERT_EQ(pellmar({"--set-key", "MOONSHOT_API_KEY=w"}).exit_code, 0);
  expect_run(pellmar({"--del-key", "MIMO_API_KEY"}), "已删除 MIMO_API_KEY\n", "", 0);
  EXPECT_EQ(stored("MIMO_API_KEY"), kNoEntry);
  EXPECT_EQ(stored("MOONSHOT_API_KEY"), "w");  // only the named key goes
  expect_run(pellmar({"--del-key", "MIMO_API_KEY"}), "MIMO_API_KEY 本就不存在\n", "", 0);
}

TEST_F(KeyTools, RefusesValuesAboveTheStoreLimitBeforeWriting) {
  const std::string too_long_err =
      "保存失败：Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 "
      "chars\n";
  std::string emoji;  // each is two UTF-16 code units
  for (int i = 0; i < 640; ++i) emoji += "\U0001F600";
  const std::string ascii(1280, 'k');

  expect_run(pellmar({"--set-key", "ZHIPU_API_KEY=" + ascii}),
             "已保存 ZHIPU_API_KEY 到 Windows 凭据管理器\n", "", 0);
  EXPECT_EQ(stored("ZHIPU_API_KEY"), ascii);
  expect_run(pellmar({"--set-key", "MIMO_API_KEY=" + emoji}),
             "已保存 MIMO_API_KEY 到 Windows 凭据管理器\n", "", 0);
  EXPECT_EQ(stored("MIMO_API_KEY"), emoji);

  // One unit more is refused, and the value stored before stays as it was.
  expect_run(pellmar({"--set-key", "ZHIPU_API_KEY=" + ascii + "k"}), "", too_long_err, 1);
  expect_run(pellmar({"--set-key", "MIMO_API_KEY=" + emoji + "a"}), "", too_long_err, 1);
  expect_run(pellmar({"--set-key", "MOONSHOT_API_KEY=" + emoji + "a"}), "", too_long_err, 1);
  EXPECT_EQ(stored("ZHIPU_API_KEY"), ascii);
  EXPECT_EQ(stored("MIMO_API_KEY"), emoji);
  EXPECT_EQ(stored("MOONSHOT_API_KEY"), kNoEntry);

  // Blanks trimmed away do not count.
  expect_run(pellmar({"--set-key", "MOONSHOT_API_KEY=  " + ascii + "  "}),
             "已保存 MOONSHOT_API_KEY 到 Windows 凭据管理器\n", "", 0);
}

TEST_F(KeyTools, UnreachableStoreFailsWithOneLine) {
  const std::vector<keys_test::EnvChange> dead_bus{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch_ / "no-such-bus").string()}};
  struct Case {
    std::vector<std::string> args;
    std::string prefix;
  } cases[] = {
      {{"--set-key", "MIMO_API_KEY=v"}, "保存失败：Couldn't access platform secure storage: "},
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

TEST_F(KeyTools, SetKeyAloneStartsTheDesktopApplication) {
  // Without a display the desktop application cannot come up and ends with its own message;
  // what this shows is that the key tool did not run: none of its texts, nothing stored.
  const ProgramRun run = keys_test::run_program(
      PELLMAR_BIN, {"--set-key"},
      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
       {"QT_QPA_PLATFORM", "xcb"}, {"KEL_HOME", (scratch_ / "kel").string()}},
      std::chrono::seconds(30));
  EXPECT_FALSE(run.timed_out);
  EXPECT_NE(run.exit_code, 0);
  EXPECT_FALSE(run.err.empty());
  for (const char* key_tool_text : {"格式应为", "未知的密钥名", "凭据", "保存失败", "读取失败"}) {
    EXPECT_EQ(run.out.find(key_tool_text), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(key_tool_text), std::string::npos) << run.err;
  }
  EXPECT_TRUE(shell::managed_api_keys().empty());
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
  ASSERT_EQ(secret_tool_store("first", "one", {"username", "MIMO_API_KEY"}).exit_code, 0);
  ASSERT_EQ(secret_tool_store("second", "two", {"username", "MIMO_API_KEY", "extra", "1"})
                .exit_code, 0);
  const std::string ambiguous = "Entry is matched by 2 credentials: [\"first\", \"second\"]\n";
  expect_run(pellmar({"--set-key", "MIMO_API_KEY=v"}), "", "保存失败：" + ambiguous, 1);
  expect_run(pellmar({"--del-key", "MIMO_API_KEY"}), "", "删除失败：" + ambiguous, 1);
  expect_run(pellmar({"--list-keys"}), "", "读取失败：" + ambiguous, 1);
  EXPECT_TRUE(shell::managed_api_keys().empty());  // the lenient reader leaves it out
  clear_all();

  ASSERT_EQ(secret_tool_store("bad", "\xff\xfe" "ab", {"username", "ZHIPU_API_KEY"}).exit_code, 0);
  EXPECT_EQ(stored("ZHIPU_API_KEY"), "!Data is not UTF-8 encoded");
  expect_run(pellmar({"--list-keys"}), "", "读取失败：Data is not UTF-8 encoded\n", 1);
  expect_run(pellmar({"--set-key", "ZHIPU_API_KEY=fixed"}),
             "已保存 ZHIPU_API_KEY 到 Windows 凭据管理器\n", "", 0);
  expect_run(pellmar({"--list-keys"}), "ZHIPU_API_KEY=***\n", "", 0);
}

}  // namespace
