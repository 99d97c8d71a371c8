// The token import and the profile setting commands through the real command table, on files
// in temporary homes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "accounts/accounts_command_table.h"
#include "core/text.h"
#include "support/secret_leaks.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::write_file;

// A pass token as a user pastes it: long enough to be found wherever it leaks.
const std::string kPassToken = "V1:pass-token-pasted";

// Tests call run() for their commands, and run() notes the pass tokens handed in and the replies
// given back. TearDown() then searches for those tokens, so a test that bypasses run() with a
// token must add it to tokens_ itself for the leak check to cover it.
class SettingsCommands : public ::testing::Test {
 protected:
  // The isolation has to come before the first command, because the path helpers below assume that
  // HOME and KEL_HOME already lead into root_.
  void SetUp() override {
    test_support::isolate_environment(root_);
    test_support::isolate_temporary_folder(root_ / "tmp");
  }
  // A pass token lies in the speaker's sign-in file only: in no other file of the homes or the
  // temporary folder, and in no reply.
  void TearDown() override {
    // This runs while root_ still exists, so the files can be searched. Comparing with an empty
    // list, not with a flag, makes a failure print the leaks that were found.
    EXPECT_EQ(test_support::secret_leaks(tokens_, {{root_.path()}, replies_, {token_file()}}), std::vector<std::string>{});
  }

  // Runs one command of the accounts table in this process.
  shell::CommandReply run(const std::string& name, const core::Json& args = core::Json::object()) {
    // The table is built on the first call and then shared by the tests of this process.
    // Initialization of a local static is thread-safe, which matters because some tests make calls
    // from several threads.
    static const shell::CommandTable table = accounts::accounts_command_rows();
    // The token is noted before the command runs, so refused imports are searched for as well. It
    // is trimmed because the import stores the trimmed form: "\tV1:secret\n" has to be looked for
    // as "V1:secret". The type check keeps get() from throwing on a passToken that is not a
    // string.
    if (args.contains("passToken") && args["passToken"].is_string()) {
      std::lock_guard lock(record_);
      tokens_.emplace_back(core::trim(args["passToken"].get<std::string>()));
    }
    for (const auto& row : table) {
      if (row.name != name) continue;
      // The command runs with record_ free. Holding the lock here would run the commands one after
      // another, and the concurrency test would then prove nothing.
      auto reply = row.run(shell::CommandArgs(name, args), shell::CommandContext{});
      std::lock_guard lock(record_);
      replies_.emplace_back(name + " reply", reply.text);
      return reply;
    }
    // A misspelled or unregistered name fails the test here, and the error reply lets the caller
    // carry on to its own comparison.
    ADD_FAILURE() << "no command " << name;
    return shell::CommandReply::error("no command");
  }
  // Puts the outcome in front of the text, so one string comparison checks both: an error with the
  // expected wording still differs from a success.
  static std::string answer(const shell::CommandReply& reply) { return (reply.is_error() ? "ERR:" : "OK:") + reply.text; }

  fs::path home() const { return root_ / "home"; }
  fs::path speaker_patch() const { return home() / ".kel" / "profiles" / "web" / "cordis.patch.yml"; }
  // This lies under a different root than speaker_patch(), so a command that writes to the wrong
  // home shows up as a missing or an unexpected file. It does not follow a KEL_HOME that a test
  // overrides; such tests use speaker_patch() for the shared file.
  fs::path search_patch() const { return root_ / "kel" / "profiles" / "web" / "cordis.patch.yml"; }
  fs::path token_file() const { return home() / ".kel" / ".xiaoai-token.json"; }

  test_support::TempDir root_;
  // Tokens to search for when the test ends, added by run() or by a test that plants a secret in a
  // file.
  std::vector<std::string> tokens_;
  std::vector<std::pair<std::string, std::string>> replies_;
  std::mutex record_;  // commands run side by side in some tests
};

// Gives the permission bits alone, without the file type bits. The struct starts zeroed, so a
// failed stat shows up as mode 0, which no test expects. Links are followed.
mode_t mode_of(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 0777;
}

TEST_F(SettingsCommands, TokenImportWritesAPrivateIndentedFile) {
  // Both values carry padding that must be gone from the reply and from the file.
  const auto reply = run("xiaoai_import_token", {{"userId", "  12345 "}, {"passToken", "\tV1:secret\n"}});
  EXPECT_EQ(answer(reply), "OK:已导入 userId=12345 的 passToken，请点「登录小爱」完成登录");
  const std::string text = read_file(token_file()).value_or("");
  const core::Json written = core::Json::parse(text);
  // The device id is generated when the file has none, so its value is read back and only its
  // shape is checked: 16 uppercase hexadecimal digits.
  const std::string device = written["deviceId"].get<std::string>();
  EXPECT_EQ(device.size(), 16u);
  EXPECT_EQ(device.find_first_not_of("0123456789ABCDEF"), std::string::npos) << device;
  // The exact text pins the layout: two-space indent, keys in alphabetical order and no newline at
  // the end.
  EXPECT_EQ(text, "{\n  \"deviceId\": \"" + device + "\",\n  \"passToken\": \"V1:secret\",\n  \"userId\": \"12345\"\n}");
  EXPECT_EQ(mode_of(token_file()), 0600u) << "the pass token is readable by its owner alone";
  EXPECT_EQ(test_support::shell_log_messages(),
            std::vector<std::string>{"xiaoai_import_token: 已写入 " + token_file().string()});

  // A second import keeps the device id and the other members; an older, readable file becomes private.
  fs::permissions(token_file(), fs::perms(0644));
  // The old content covers several rules of the merge. "KEEP" must win over a generated id, the
  // members of "extra" come back sorted as a, b, the null member "gone" is dropped, and userId "1"
  // is replaced by "2".
  write_file(token_file(), R"({"deviceId":"KEEP","extra":{"b":1,"a":[]},"gone":null,"userId":"1"})");
  ASSERT_EQ(answer(run("xiaoai_import_token", {{"userId", "2"}, {"passToken", kPassToken}})).substr(0, 3), "OK:");
  EXPECT_EQ(read_file(token_file()),
            "{\n  \"deviceId\": \"KEEP\",\n  \"extra\": {\n    \"a\": [],\n    \"b\": 1\n  },\n  \"passToken\": \"" + kPassToken + "\",\n"
            "  \"userId\": \"2\"\n}");
  // The file was set to 0644 above, so 0600 here shows that an import tightens the mode of an
  // existing file too.
  EXPECT_EQ(mode_of(token_file()), 0600u);
}

TEST_F(SettingsCommands, TokenImportRefusals) {
  // A userId of blanks counts as empty once trimmed. The missing folder checked next shows that
  // the refusal comes before anything is created.
  EXPECT_EQ(answer(run("xiaoai_import_token", {{"userId", "   "}, {"passToken", kPassToken}})), "ERR:userId 和 passToken 都不能为空");
  EXPECT_FALSE(fs::exists(home() / ".kel"));
  // An absent key is refused while the arguments are decoded, with a different message from the
  // one for an empty value.
  EXPECT_EQ(answer(run("xiaoai_import_token", {{"userId", "1"}})),
            "ERR:invalid args `passToken` for command `xiaoai_import_token`: command xiaoai_import_token missing "
            "required key passToken");

  // Valid JSON of the wrong shape is refused and left as it is, since replacing the list would
  // discard what it holds.
  write_file(token_file(), "[{\"userId\":\"1\"}]");
  EXPECT_EQ(answer(run("xiaoai_import_token", {{"userId", "1"}, {"passToken", kPassToken}})), "ERR:token 文件格式异常");
  EXPECT_EQ(read_file(token_file()), "[{\"userId\":\"1\"}]");

  // Text that does not parse is treated as no file at all: the import succeeds and writes a new
  // object with its three members deviceId, passToken and userId.
  write_file(token_file(), "{broken");
  EXPECT_EQ(answer(run("xiaoai_import_token", {{"userId", "1"}, {"passToken", kPassToken}})).substr(0, 3), "OK:");
  EXPECT_EQ(core::Json::parse(*read_file(token_file())).size(), 3u);

  // HOME stays unset until the end of the test, so this case comes last. token_file() is built
  // from root_ and would still work.
  test_support::ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(answer(run("xiaoai_import_token", {{"userId", "1"}, {"passToken", kPassToken}})), "ERR:无法定位用户目录");
}

TEST_F(SettingsCommands, TurnEndModeAndTheTwoLocations) {
  // With no file present the mode reads as off, which is not an error.
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:off");
  // Modes are matched exactly: neither the case of "Full" nor the leading blank of " full" is
  // forgiven, unlike the trimmed values of the token import. The message quotes the mode as it was
  // given.
  EXPECT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "Full"}})), "ERR:未知模式：Full（可选 off/notice/excerpt/full）");
  EXPECT_EQ(answer(run("xiaoai_turnend_set", {{"mode", " full"}})), "ERR:未知模式： full（可选 off/notice/excerpt/full）");
  EXPECT_FALSE(fs::exists(home() / ".kel"));

  EXPECT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "notice"}})), "OK:回合结束行为已设为 notice，重启应用后生效");
  // A new file gets an explanatory comment block and a top-level list without a "plugins:" key.
  // excerptLimit is written along with the mode, at 120, although the command was given the mode
  // alone.
  EXPECT_EQ(read_file(speaker_patch()),
            "\n# 6) 小爱播报（xiaoai-notify）回合结束行为：\n"
            "#    off=不处理 / notice=完成通知 / excerpt=摘要 / full=全文；改后重启应用生效\n"
            "- id: xiaoai-notify\n  config:\n    turnEndMode: notice\n    excerptLimit: 120\n");
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:notice");
  EXPECT_FALSE(fs::exists(search_patch())) << "KEL_HOME is not where the speaker settings live";
  EXPECT_EQ(test_support::shell_log_messages(), std::vector<std::string>{"xiaoai_turnend_set: turnEndMode=notice"});

  // The search commands use KEL_HOME.
  write_file(search_patch(), "web:\r\n  searchProvider: deepseek-official\r\n");
  // The reply is compared as text, so the order of the providers and of the keys is fixed as well.
  EXPECT_EQ(answer(run("search_provider_get")),
            "OK:{\"current\":\"deepseek-official\",\"providers\":[{\"id\":\"deepseek-official\",\"label\":\"DeepSeek "
            "原生搜索（按次计费）\"},{\"id\":\"zhipu-official\",\"label\":\"智谱搜索（按次计费，不占 Coding Plan）\"},{\"id\":"
            "\"zhipu-coding-official\",\"label\":\"智谱搜索·Coding Plan key（按账户余额计费，套餐不含搜索）\"}]}");
  EXPECT_EQ(answer(run("search_provider_set", {{"provider", "zhipu-official"}})), "OK:已切换为 zhipu-official，重启应用后生效");
  // The edit changes the value and also turns the CRLF line ends of the file into LF.
  EXPECT_EQ(read_file(search_patch()), "web:\n  searchProvider: zhipu-official\n");
  EXPECT_EQ(test_support::shell_log_messages().back(), "搜索后端已切换为 zhipu-official（重启 kel 生效）");
}

TEST_F(SettingsCommands, SearchProviderRefusals) {
  // The getter answers an empty provider when the file is missing, while the setter below reports
  // the same state as an error.
  EXPECT_EQ(core::Json::parse(run("search_provider_get").text)["current"], "");
  // Only the first 30 bytes are compared, which leaves the system's reason for the failed read
  // unchecked. The cut falls inside the character after the file name, but both sides are cut at
  // the same byte.
  EXPECT_EQ(answer(run("search_provider_set", {{"provider", "zhipu-official"}})).substr(0, 30),
            std::string("ERR:读取 cordis.patch.yml 失败：").substr(0, 30));
  EXPECT_FALSE(fs::exists(search_patch())) << "the search setter creates nothing";
  // The key "provider" is not taken for "searchProvider", and the setter does not add the missing
  // line.
  write_file(search_patch(), "web:\n  provider: x\n");
  EXPECT_EQ(answer(run("search_provider_set", {{"provider", "zhipu-official"}})),
            "ERR:cordis.patch.yml 中未找到 searchProvider 配置行");
  EXPECT_EQ(answer(run("search_provider_set", {{"provider", "ZHIPU-OFFICIAL"}})), "ERR:未知搜索后端：ZHIPU-OFFICIAL");
  EXPECT_EQ(read_file(search_patch()), "web:\n  provider: x\n");
}

TEST_F(SettingsCommands, PacingRangesAndRoundTrip) {
  EXPECT_EQ(answer(run("xiaoai_pacing_get")), "OK:{\"chunkIntervalMs\":1200,\"chunkLimit\":180,\"chunkPauseCapMs\":28000,\"msPerChar\":240}");
  // The first four rows each put one value just outside its range and keep the others inside, some
  // exactly on a bound: in the fourth row 2000, 2000 and 60000 pass and 300001 fails. The last row
  // breaks all four ranges at once and must name chunkLimit, because the checks run in argument
  // order and stop at the first failure.
  struct Case {
    std::int64_t limit, ms, interval, cap;
    const char* error;
  } cases[] = {
      {39, 240, 1200, 28000, "分段字数需在 40~2000 之间"},
      {40, 2001, 1200, 28000, "单字毫秒需在 60~2000 之间"},
      {40, 60, -1, 28000, "分段间隔需在 0~60000 之间"},
      {2000, 2000, 60000, 300001, "等待上限需在 4000~300000 之间"},
      {2001, 59, -1, 1, "分段字数需在 40~2000 之间"},
  };
  for (const auto& c : cases) {
    const auto reply = run("xiaoai_pacing_set", {{"chunkLimit", c.limit}, {"msPerChar", c.ms}, {"chunkIntervalMs", c.interval},
                                                 {"chunkPauseCapMs", c.cap}});
    EXPECT_EQ(answer(reply), std::string("ERR:") + c.error);
  }
  EXPECT_FALSE(fs::exists(speaker_patch()));
  // A fraction is refused by its type, before any range is looked at: 1.5 would otherwise be
  // reported as below 40.
  EXPECT_EQ(answer(run("xiaoai_pacing_set", {{"chunkLimit", 1.5}, {"msPerChar", 60}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 4000}})),
            "ERR:invalid args `chunkLimit` for command `xiaoai_pacing_set`: invalid type: floating point `1.5`, expected i64");

  write_file(speaker_patch(), "plugins:\r\n- id: xiaoai-notify\r\n  config:\r\n    turnEndMode: full\r\n    excerptLimit: 200\r\n");
  // These are the four lower bounds, and they must be accepted: 40, 60, 0 and 4000.
  EXPECT_EQ(answer(run("xiaoai_pacing_set", {{"chunkLimit", 40}, {"msPerChar", 60}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 4000}})),
            "OK:节奏参数已写入，重启应用后生效");
  EXPECT_EQ(answer(run("xiaoai_pacing_get")), "OK:{\"chunkIntervalMs\":0,\"chunkLimit\":40,\"chunkPauseCapMs\":4000,\"msPerChar\":60}");
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:full");
  const std::string text = *read_file(speaker_patch());
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // The new keys follow the existing ones inside config, in argument order. excerptLimit stays at
  // 200 and is not reset to the 120 that a new entry gets.
  EXPECT_EQ(text,
            "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    excerptLimit: 200\n    chunkLimit: 40\n"
            "    msPerChar: 60\n    chunkIntervalMs: 0\n    chunkPauseCapMs: 4000\n");
  EXPECT_EQ(test_support::shell_log_messages().back(), "xiaoai_pacing_set: limit=40 ms/char=60 interval=0 cap=4000");
}

TEST_F(SettingsCommands, APacingEditKeepsTheSectionAfterTheSpeakerEntry) {
  // One file for both settings, as when KEL_HOME is the profile's ".kel".
  test_support::ScopedEnv same_home("KEL_HOME", (home() / ".kel").string());
  // The speaker entry is followed directly by another top-level key. Pacing keys added at the end
  // of the file would land under "search", so they have to go in before that line.
  write_file(speaker_patch(),
             "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n"
             "search:\n  searchProvider: deepseek-official\n");
  ASSERT_EQ(answer(run("xiaoai_pacing_set", {{"chunkLimit", 300}, {"msPerChar", 100}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 5000}})),
            "OK:节奏参数已写入，重启应用后生效");
  EXPECT_EQ(answer(run("search_provider_set", {{"provider", "zhipu-official"}})), "OK:已切换为 zhipu-official，重启应用后生效");
  EXPECT_EQ(core::Json::parse(run("search_provider_get").text)["current"], "zhipu-official");
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:full");
  EXPECT_EQ(core::Json::parse(run("xiaoai_pacing_get").text)["chunkLimit"], 300);
  const std::string text = read_file(speaker_patch()).value_or("");
  // Checks both edits in one place: the last pacing key sits right before "search:", and the
  // provider below it has the new value.
  EXPECT_TRUE(text.ends_with("    chunkPauseCapMs: 5000\nsearch:\n  searchProvider: zhipu-official\n")) << text;
}

TEST_F(SettingsCommands, TheSpeakerSettingsReachAFileWithoutAPluginList) {
  test_support::ScopedEnv same_home("KEL_HOME", (home() / ".kel").string());
  // The top level is a mapping here, so the speaker entry cannot be appended as a bare list item
  // as it is in a new file. The setter has to add a "plugins:" key first.
  write_file(speaker_patch(), "search:\n  searchProvider: deepseek-official\n");
  EXPECT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "notice"}})), "OK:回合结束行为已设为 notice，重启应用后生效");
  ASSERT_EQ(answer(run("xiaoai_pacing_set", {{"chunkLimit", 300}, {"msPerChar", 100}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 5000}})),
            "OK:节奏参数已写入，重启应用后生效");
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:notice");
  EXPECT_EQ(core::Json::parse(run("xiaoai_pacing_get").text)["chunkLimit"], 300);
  EXPECT_EQ(core::Json::parse(run("search_provider_get").text)["current"], "deepseek-official");
  const std::string text = read_file(speaker_patch()).value_or("");
  // The old text stays at the top unchanged, followed by the new key and the comment block.
  EXPECT_TRUE(text.starts_with("search:\n  searchProvider: deepseek-official\n\nplugins:\n\n# 6)")) << text;
}

// The turn-end values that a merge key gives the speaker entry are read and kept: a pacing
// edit adds its own keys only.
TEST_F(SettingsCommands, AnEditKeepsTheMergedValues) {
  // config holds nothing but the merge key, so turnEndMode reaches the entry only through the
  // anchor at the top.
  const std::string text =
      "x-defaults: &defaults\n  turnEndMode: full\n  excerptLimit: 300\n"
      "plugins:\n- id: xiaoai-notify\n  config:\n    <<: *defaults\n";
  write_file(speaker_patch(), text);
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:full");
  EXPECT_EQ(answer(run("xiaoai_pacing_set", {{"chunkLimit", 300}, {"msPerChar", 100}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 5000}})),
            "OK:节奏参数已写入，重启应用后生效");
  // The old text must come back byte for byte with four lines added. Copying the merged values
  // into config would detach the entry from later changes of the defaults.
  EXPECT_EQ(read_file(speaker_patch()), text + "    chunkLimit: 300\n    msPerChar: 100\n    chunkIntervalMs: 0\n    chunkPauseCapMs: 5000\n");
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:full");
}

// The readers take the file as the check does: no YAML is no setting; a file too large to be
// read whole is an error, not the defaults.
TEST_F(SettingsCommands, TheReadersReadStrictlyWithinTheBound) {
  // The comment line of 1 MiB pushes the file over the bound, with the speaker values before it
  // and the search value after it. A reader that cut the file off would answer "full" and 300 yet
  // miss the provider, so the three getters must report an error.
  const std::string large = "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    chunkLimit: 300\n" +
                            std::string(1024 * 1024, '#') + "\nweb:\n  searchProvider: zhipu-official\n";
  const std::string repeated = "plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: full\n    turnEndMode: off\n";
  const std::string defaults = "OK:{\"chunkIntervalMs\":1200,\"chunkLimit\":180,\"chunkPauseCapMs\":28000,\"msPerChar\":240}";
  test_support::ScopedEnv same_home("KEL_HOME", (home() / ".kel").string());
  write_file(speaker_patch(), large);
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "ERR:读取 cordis.patch.yml 失败：文件超过 1 MiB");
  EXPECT_EQ(answer(run("xiaoai_pacing_get")), "ERR:读取 cordis.patch.yml 失败：文件超过 1 MiB");
  EXPECT_EQ(answer(run("search_provider_get")), "ERR:读取 cordis.patch.yml 失败：文件超过 1 MiB");
  write_file(speaker_patch(), repeated);
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "ERR:读取 cordis.patch.yml 失败：内容不是有效的 YAML（第 5 行：键 turnEndMode 重复）");
  EXPECT_EQ(answer(run("xiaoai_pacing_get")), defaults);
}

TEST_F(SettingsCommands, AnUnreadableFile) {
  // The mode getter and setter pass on the system's reason, while the pacing getter treats a path
  // it cannot read as no settings and answers the defaults.
  fs::create_directories(speaker_patch());  // a folder where the file should be
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "ERR:读取 cordis.patch.yml 失败：Is a directory (os error 21)");
  EXPECT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "off"}})), "ERR:读取 cordis.patch.yml 失败：Is a directory (os error 21)");
  EXPECT_EQ(answer(run("xiaoai_pacing_get")), "OK:{\"chunkIntervalMs\":1200,\"chunkLimit\":180,\"chunkPauseCapMs\":28000,\"msPerChar\":240}");
  // The folder has to go before a file can be written at the same path. remove() suffices because
  // the folder is empty.
  fs::remove(speaker_patch());
  // The byte 0xFF cannot occur in UTF-8, so the file is refused as text before its YAML matters.
  write_file(speaker_patch(), "turnEndMode: \xFF\n");
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "ERR:读取 cordis.patch.yml 失败：stream did not contain valid UTF-8");
  EXPECT_TRUE(run("xiaoai_pacing_get").text.starts_with("{\"chunkIntervalMs\":1200"));
}

// A FIFO at the path answers at once; a read that waited for a writer is let go by the test.
TEST_F(SettingsCommands, AFifoAtThePathIsRefusedAtOnce) {
  fs::create_directories(speaker_patch().parent_path());
  ASSERT_EQ(::mkfifo(speaker_patch().c_str(), 0600), 0);
  const std::vector<std::string> commands = {"xiaoai_turnend_get", "xiaoai_pacing_get", "xiaoai_turnend_set"};
  for (const auto& name : commands) {
    // Opening a FIFO for reading normally blocks until a writer appears, so the command runs on
    // its own thread and the test can give up waiting after five seconds. Capturing by reference
    // works because get() below finishes before the loop moves on.
    auto reply = std::async(std::launch::async, [&] {
      return answer(run(name, name == "xiaoai_turnend_set" ? core::Json{{"mode", "full"}} : core::Json::object()));
    });
    if (reply.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << name << " waits on the FIFO";
      // A non-blocking open for writing succeeds only while a reader has the FIFO open or waits to
      // open it. Opening and closing it releases that reader with an end of file; without this,
      // get() would hang the whole test run.
      const int writer = ::open(speaker_patch().c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    const std::string answered = reply.get();
    if (name == "xiaoai_pacing_get") {
      EXPECT_EQ(answered, "OK:{\"chunkIntervalMs\":1200,\"chunkLimit\":180,\"chunkPauseCapMs\":28000,\"msPerChar\":240}");
    } else {
      EXPECT_EQ(answered, "ERR:读取 cordis.patch.yml 失败：不是普通文件") << name;
    }
  }
  // A setter that renamed a new file over the path would have turned the FIFO into a regular file.
  EXPECT_EQ(fs::status(speaker_patch()).type(), fs::file_type::fifo) << "the FIFO is not replaced";
}

// A refused edit names the file and leaves its bytes as they were.
TEST_F(SettingsCommands, ARefusedEditLeavesTheFileAsItWas) {
  // reason is the start of the cause that follows the path in the reply. The two syntax errors
  // stop after the column, so the parser's own wording is not pinned.
  struct Case {
    std::string text, command;
    core::Json args;
    std::string reason;
  } cases[] = {
      {"plugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: off\n- id: xiaoai-notify\n  volume: 3\n",
       "xiaoai_turnend_set", {{"mode", "full"}}, "有多个 xiaoai-notify 条目，第 5 行的条目含 volume，无法合并"},
      {"\xEF\xBB\xBFplugins:\n  - id: memory\n   broken: [\n", "xiaoai_pacing_set",
       {{"chunkLimit", 300}, {"msPerChar", 100}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 5000}},
       "修改前的内容不是有效的 YAML（第 3 行第 4 列："},
      {"- id: memory\nplugins:\n- id: xiaoai-notify\n  config:\n    turnEndMode: off\n", "xiaoai_turnend_set",
       {{"mode", "off"}}, "修改前的内容不是有效的 YAML（第 2 行第 1 列："},
      {"just a note\n", "xiaoai_turnend_set", {{"mode", "off"}}, "文件的顶层不是映射（键: 值）或列表"},
      {"x: &c {volume: 40}\nplugins:\n- id: xiaoai-notify\n  config: *c\n", "xiaoai_pacing_set",
       {{"chunkLimit", 300}, {"msPerChar", 100}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 5000}},
       "xiaoai-notify 条目的 config 是别名（第 4 行）"},
      {"plugins: []\n" + std::string(1024 * 1024, '#') + "\n", "xiaoai_turnend_set", {{"mode", "off"}}, "文件超过 1 MiB"},
  };
  for (const auto& c : cases) {
    write_file(speaker_patch(), c.text);
    const std::string reply = answer(run(c.command, c.args));
    EXPECT_TRUE(reply.starts_with("ERR:无法修改 " + speaker_patch().string() + "：" + c.reason)) << reply;
    EXPECT_TRUE(reply.ends_with("，文件未改动")) << reply;
    EXPECT_EQ(read_file(speaker_patch()), c.text);
  }
  // An anchored provider that another key names: the edit would change that key too.
  write_file(search_patch(), "web:\n  searchProvider: &p x\nfallback: *p\n");
  EXPECT_EQ(answer(run("search_provider_set", {{"provider", "zhipu-official"}})),
            "ERR:无法修改 " + search_patch().string() + "：修改会改动 searchProvider 以外的配置，文件未改动");
  EXPECT_EQ(read_file(search_patch()), "web:\n  searchProvider: &p x\nfallback: *p\n");
  write_file(search_patch(), "web: [\n");
  EXPECT_EQ(answer(run("search_provider_set", {{"provider", "zhipu-official"}})).substr(0, 4), "ERR:");
  EXPECT_EQ(answer(run("search_provider_set", {{"provider", "zhipu-official"}})).find("未找到"), std::string::npos)
      << "no YAML is the cause named, not a missing line";
  // The provider line comes before the filler and could be found, yet the edit is refused because
  // its effect on the rest of so large a file cannot be checked.
  const std::string large = "web:\n  searchProvider: x\n" + std::string(1024 * 1024, '#') + "\n";
  write_file(search_patch(), large);
  EXPECT_EQ(answer(run("search_provider_set", {{"provider", "zhipu-official"}})),
            "ERR:无法修改 " + search_patch().string() + "：文件超过 1 MiB，无法核对修改，文件未改动");
  EXPECT_EQ(read_file(search_patch()), large);
  EXPECT_TRUE(test_support::shell_log_messages().empty()) << "nothing is logged for a refused edit";
}

// Layouts written by hand: both setters answer success, the file then holds one speaker
// entry with one config, and the readers answer what was set.
TEST_F(SettingsCommands, HandWrittenLayoutsAreEditedAndReadBack) {
  // In order: config as a flow mapping, config as null with another entry after it, a top-level
  // list with wide indentation, a dash alone on its line, and config placed before the id.
  const std::string layouts[] = {
      "plugins:\n- id: xiaoai-notify\n  config: {volume: 40}\n",
      "plugins:\n- id: xiaoai-notify\n  config: ~\n- id: memory\n",
      "-   id: memory\n-   id: xiaoai-notify\n    config:\n        turnEndMode: off\n",
      "plugins:\n-\n  id: xiaoai-notify\n  config:\n    turnEndMode: off\n",
      "plugins:\n- config: {turnEndMode: off}\n  id: xiaoai-notify\n",
  };
  for (const auto& layout : layouts) {
    write_file(speaker_patch(), layout);
    EXPECT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "full"}})), "OK:回合结束行为已设为 full，重启应用后生效") << layout;
    // The second setter works on the output of the first, so this also shows that the first left a
    // layout that can be edited again.
    EXPECT_EQ(answer(run("xiaoai_pacing_set", {{"chunkLimit", 300}, {"msPerChar", 100}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 5000}})),
              "OK:节奏参数已写入，重启应用后生效")
        << layout;
    EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:full") << layout;
    EXPECT_EQ(answer(run("xiaoai_pacing_get")), "OK:{\"chunkIntervalMs\":0,\"chunkLimit\":300,\"chunkPauseCapMs\":5000,\"msPerChar\":100}")
        << layout;
    const std::string text = read_file(speaker_patch()).value_or("");
    std::size_t configs = 0;
    // Counts the occurrences in the text, because a second config key beside the first would be a
    // duplicate that a reader might resolve either way.
    for (std::size_t at = text.find("config:"); at != std::string::npos; at = text.find("config:", at + 1)) ++configs;
    EXPECT_EQ(configs, 1u) << text;
    // The one layout with a key of the user's must still hold it after both edits.
    if (layout.find("volume") != std::string::npos) {
      EXPECT_NE(text.find("volume: 40"), std::string::npos) << text;
    }
  }
}

TEST_F(SettingsCommands, ASetterReplacesTheFileInsteadOfRewritingItInPlace) {
  const std::string old_text = "- id: xiaoai-notify\n  config:\n    turnEndMode: off\n";
  write_file(speaker_patch(), old_text);
  // 0640 differs from the 0600 of the token file, so finding it again below shows that the mode
  // was carried over from the old file.
  fs::permissions(speaker_patch(), fs::perms(0640));
  // Nothing is read from the stream yet. An open file keeps pointing at the old data when another
  // file is renamed over its path, but it would see the new bytes after a rewrite in place.
  std::ifstream reader_of_old(speaker_patch(), std::ios::binary);  // a reader that opened the file before the write
  ASSERT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "full"}})).substr(0, 3), "OK:");
  std::string seen((std::istreambuf_iterator<char>(reader_of_old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, old_text) << "the old file is never truncated or half written";
  EXPECT_EQ(read_file(speaker_patch()), "- id: xiaoai-notify\n  config:\n    turnEndMode: full\n");
  EXPECT_EQ(mode_of(speaker_patch()), 0640u);
  // The folder is listed in full, so any stray file fails the test, whatever its name.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(speaker_patch().parent_path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"cordis.patch.yml"}) << "no temporary file is left behind";
}

TEST_F(SettingsCommands, ALinkedProfileFileIsWrittenWhereTheLinkLeads) {
  // A user who keeps the file in a dotfiles folder.
  const fs::path kept = root_ / "dotfiles" / "cordis.patch.yml";
  write_file(kept, "- id: xiaoai-notify\n  config:\n    turnEndMode: off\n");
  fs::create_directories(speaker_patch().parent_path());
  fs::create_symlink(kept, speaker_patch());
  ASSERT_EQ(answer(run("xiaoai_turnend_set", {{"mode", "full"}})), "OK:回合结束行为已设为 full，重启应用后生效");
  ASSERT_EQ(answer(run("xiaoai_pacing_set", {{"chunkLimit", 300}, {"msPerChar", 100}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 5000}})),
            "OK:节奏参数已写入，重启应用后生效");
  // Renaming onto the link itself would have left a regular file here and the file in the dotfiles
  // folder out of date, so the setters must follow the link before they replace the file.
  EXPECT_TRUE(fs::is_symlink(speaker_patch()));
  EXPECT_EQ(answer(run("xiaoai_turnend_get")), "OK:full");
  EXPECT_EQ(core::Json::parse(run("xiaoai_pacing_get").text)["chunkLimit"], 300);
  EXPECT_NE(read_file(kept).value_or("").find("    chunkLimit: 300\n"), std::string::npos);
}

TEST_F(SettingsCommands, TheWritersRemoveTheirLeftoverTemporaryFilesOnly) {
  // What writers killed between their write and their rename left behind, one a whole copy;
  // beside them files of the user's whose names merely start the same way.
  const std::string token_copy = "{\n  \"passToken\": \"old-secret\"\n}";
  write_file(speaker_patch(), "- id: xiaoai-notify\n  config:\n    turnEndMode: off\n");
  // The planted leftovers have 16 lowercase hexadecimal digits after ".tmp-". The user's files
  // below share the beginning but not that form, and so must survive.
  const fs::path patch_leftover = speaker_patch().parent_path() / "cordis.patch.yml.tmp-00000000deadbeef";
  const fs::path token_leftover = token_file().parent_path() / ".xiaoai-token.json.tmp-0123456789abcdef";
  write_file(patch_leftover, "- id: xiaoai-notify\n");
  write_file(token_leftover, token_copy);
  // run() did not see this secret, so it is added by hand. TearDown() then also fails if the old
  // token remains in any file but the token file.
  tokens_.push_back("old-secret");  // the killed writer's copy goes with the next import
  const std::vector<fs::path> users = {speaker_patch().parent_path() / "cordis.patch.yml.orig",
                                       speaker_patch().parent_path() / "cordis.patch.yml.tmp-notes",
                                       speaker_patch().parent_path() / "cordis.patch.yml.tmp-backup-2026"};
  for (const auto& file : users) write_file(file, "mine");

  // The values equal the defaults, and the setter still writes the file and clears the leftover.
  ASSERT_EQ(answer(run("xiaoai_pacing_set", {{"chunkLimit", 180}, {"msPerChar", 240}, {"chunkIntervalMs", 1200},
                                              {"chunkPauseCapMs", 28000}})).substr(0, 3), "OK:");
  EXPECT_FALSE(fs::exists(patch_leftover));
  for (const auto& file : users) EXPECT_EQ(read_file(file), "mine") << file;
  // The token file lies in another folder than the profile file, so its leftover is removed by the
  // import and not by the pacing edit above.
  ASSERT_EQ(answer(run("xiaoai_import_token", {{"userId", "1"}, {"passToken", "new-secret"}})).substr(0, 3), "OK:");
  EXPECT_FALSE(fs::exists(token_leftover)) << "no stale copy of a pass token stays beside the file";
  EXPECT_EQ(core::Json::parse(read_file(token_file()).value_or("{}"))["passToken"], "new-secret");

  // The search setter's file gets the same care.
  write_file(search_patch(), "web:\n  searchProvider: deepseek-official\n");
  const fs::path search_leftover = search_patch().parent_path() / "cordis.patch.yml.tmp-ffffffffffffffff";
  write_file(search_leftover, "web:\n");
  ASSERT_EQ(answer(run("search_provider_set", {{"provider", "zhipu-official"}})).substr(0, 3), "OK:");
  EXPECT_FALSE(fs::exists(search_leftover));
}

TEST_F(SettingsCommands, ConcurrentSettersKeepBothChanges) {
  // Each round resets the mode, then sets the mode and the pacing at the same time: both
  // changes must survive, whichever setter runs first.
  int lost = 0;
  for (int round = 0; round < 60; ++round) {
    // The reset ensures that a "full" read at the end of the round was set in this round and not
    // in an earlier one.
    ASSERT_FALSE(run("xiaoai_turnend_set", {{"mode", "off"}}).is_error());
    // The limit differs in each round, from 100 to 159, so a value left from the round before
    // cannot pass for this one.
    const std::int64_t limit = 100 + round;
    std::thread pacing([&] {
      run("xiaoai_pacing_set", {{"chunkLimit", limit}, {"msPerChar", 100}, {"chunkIntervalMs", 0}, {"chunkPauseCapMs", 5000}});
    });
    // Both setters read the whole file, change their part and replace it. If their steps
    // interleaved, the later replacement would be based on the old text and would drop the other's
    // change.
    std::thread mode([&] { run("xiaoai_turnend_set", {{"mode", "full"}}); });
    // Both threads must be done before the settings are read, and they hold references to locals
    // of this round.
    pacing.join();
    mode.join();
    const bool kept = run("xiaoai_turnend_get").text == "full" &&
                      core::Json::parse(run("xiaoai_pacing_get").text)["chunkLimit"] == limit;
    // Lost rounds are counted instead of failing at once, so the result shows how often the
    // changes collide.
    if (!kept) ++lost;
  }
  EXPECT_EQ(lost, 0) << "rounds that lost a change";
}

}  // namespace
