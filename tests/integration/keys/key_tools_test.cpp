// The console key tools run as the real program against the test run's own credential store:
// gnome-keyring on a private D-Bus session on Linux, the wine prefix's store on Windows. Every
// test here stores the managed names in one shared store, so the folder runs serially.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "integration/keys/key_tools_fixture.h"

namespace {

using keys_test::kNameList;
using keys_test::kNoEntry;
using keys_test::KeyTools;
using keys_test::ProgramRun;
using keys_test::saved_line;

TEST_F(KeyTools, ListsNothingWhenNothingIsStored) {
  expect_run(pellmar({"--list-keys"}), "（尚未配置任何密钥）\n", "", 0);
  EXPECT_FALSE(std::filesystem::exists(scratch_ / "kel"));  // console modes keep no log
}

TEST_F(KeyTools, StoresTrimmedValuesAndListsThemInTheFixedOrder) {
  expect_run(pellmar({"--set-key", "MIMO_API_KEY=  sk-mimo \t"}),
             saved_line("MIMO_API_KEY"), "", 0);
  expect_run(pellmar({"--set-key", "ZHIPU_API_KEY=a=b==c", "ignored"}),
             saved_line("ZHIPU_API_KEY"), "", 0);
  EXPECT_EQ(stored("MIMO_API_KEY"), "sk-mimo");
  EXPECT_EQ(stored("ZHIPU_API_KEY"), "a=b==c");
  expect_run(pellmar({"--list-keys"}), "ZHIPU_API_KEY=***\nMIMO_API_KEY=***\n", "", 0);

  // Storing again replaces the one item instead of adding a second.
  expect_run(pellmar({"--set-key", "MIMO_API_KEY=\u3000新值\u3000"}),
             saved_line("MIMO_API_KEY"), "", 0);
  EXPECT_EQ(stored("MIMO_API_KEY"), "新值");
}

TEST_F(KeyTools, EmptyValuesAreStoredButNeitherListedNorHandedOn) {
  expect_run(pellmar({"--set-key", "MOONSHOT_API_KEY="}),
             saved_line("MOONSHOT_API_KEY"), "", 0);
  expect_run(pellmar({"--set-key", "OPENROUTER_API_KEY=   "}),
             saved_line("OPENROUTER_API_KEY"), "", 0);
  EXPECT_EQ(stored("MOONSHOT_API_KEY"), "");
  EXPECT_EQ(stored("OPENROUTER_API_KEY"), "");
  expect_run(pellmar({"--list-keys"}), "（尚未配置任何密钥）\n", "", 0);

  // A value stored with blanks by someone else is handed on exactly as stored.
  ASSERT_TRUE(shell::open_credential_entry("ZHIPU_CODING_API_KEY")->write(secret(" padded ")).ok());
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
  ASSERT_EQ(pellmar({"--set-key", "MIMO_API_KEY=sk-mimo-gone"}).exit_code, 0);
  ASSERT_EQ(pellmar({"--set-key", "MOONSHOT_API_KEY=sk-moonshot-kept"}).exit_code, 0);
  expect_run(pellmar({"--del-key", "MIMO_API_KEY"}), "已删除 MIMO_API_KEY\n", "", 0);
  EXPECT_EQ(stored("MIMO_API_KEY"), kNoEntry);
  EXPECT_EQ(stored("MOONSHOT_API_KEY"), "sk-moonshot-kept");  // only the named key goes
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
             saved_line("ZHIPU_API_KEY"), "", 0);
  EXPECT_EQ(stored("ZHIPU_API_KEY"), ascii);
  expect_run(pellmar({"--set-key", "MIMO_API_KEY=" + emoji}),
             saved_line("MIMO_API_KEY"), "", 0);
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
             saved_line("MOONSHOT_API_KEY"), "", 0);
}

TEST_F(KeyTools, SetKeyAloneStartsTheDesktopApplication) {
  // Without a display the desktop application cannot come up and ends with its own message;
  // what this shows is that the key tool did not run: none of its texts, nothing stored.
  const ProgramRun run = keys_test::run_program(
      PELLMAR_BIN, {"--set-key"},
      {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
       {"QT_QPA_PLATFORM", "xcb"}, {"KEL_HOME", test_support::text_of(scratch_ / "kel")}},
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
