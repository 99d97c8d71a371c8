/*
 * Starts the command driver as a separate process and checks its exit code, standard output and
 * standard error. Tests that use the local invoke helper get the raw process result back as a
 * DriverRun. The last test calls test_support::invoke instead, which takes JSON arguments and an
 * environment and returns a reply with a kind and a text. The expected results keep two failures
 * apart: 1 for a call that was refused or failed, 2 for a command line that cannot be understood.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

// The exit code starts at -1, which no test expects, so a driver that never started cannot pass
// for one that ended with 1 or 2.
struct DriverRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the command driver with `args` and `input` on its standard input, its output and error
// captured.
DriverRun invoke(const std::vector<std::string>& args, const std::string& input = {}) {
  platform::ProcessSpec spec;
  spec.program = PELLMAR_INVOKE_BIN;
  spec.args = args;
  spec.stdin_mode = platform::InputMode::Text;
  spec.stdin_text = input;
  const auto run = platform::run_process(spec);
  // ADD_FAILURE records the failure and carries on; the fatal ASSERT macros cannot be used here
  // because the function returns a value.
  if (!run.ok()) {
    ADD_FAILURE() << "driver did not start: " << run.error();
    return {};
  }
  // A death by signal becomes 128 plus its number, so signal 11 gives 139 and a crash is not
  // mistaken for an expected 1 or 2.
  return {run->signal == 0 ? run->exit_code : 128 + run->signal, run->stdout_bytes, run->stderr_bytes};
}

TEST(InvokeTest, FailuresGoToStandardErrorWithExitCodeOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Rows without --window and --origin expect the lookup's own message, and "Backup_init" shows
  // that letter case counts there. The last row names an unknown command together with a window
  // and an origin and expects the ACL text, so the permission check answers before the lookup
  // does.
  const Case cases[] = {
      {{"no_such_command"}, "Command no_such_command not found\n"},
      {{"no_such_command", "{\"path\":\"/x\"}"}, "Command no_such_command not found\n"},
      {{"Backup_init", "--bytes"}, "Command Backup_init not found\n"},
      {{"--window", "backup", "--origin", "local", "backup_github_link"},
       "Command backup_github_link not allowed by ACL\n"},
      {{"--window", "main", "--origin", "local", "backup_restore", "{}"}, "Command backup_restore not allowed by ACL\n"},
      {{"--window", "main", "--origin", "https://127.0.0.1:3080/", "open_account"},
       "Command open_account not allowed by ACL\n"},
      {{"--window", "main", "--origin", "http://127.0.0.1:3081/", "open_account"},
       "Command open_account not allowed by ACL\n"},
      {{"--window", "backup", "--origin", "http://127.0.0.1:3080/", "backup_log"},
       "Command backup_log not allowed by ACL\n"},
      {{"--window", "Main", "--origin", "local", "open_account"}, "Command open_account not allowed by ACL\n"},
      {{"--window", "main", "--origin", "http://127.0.0.1:3080/", "no_such_command"},
       "Command no_such_command not allowed by ACL\n"},
  };
  for (const auto& c : cases) {
    const DriverRun run = invoke(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST(InvokeTest, GrantedCallsPassTheCheck) {
  // A path, query and fragment after the port, or no trailing slash at all, must not stop an
  // origin from matching.
  const std::vector<std::vector<std::string>> cases = {
      {"--window", "main", "--origin", "http://127.0.0.1:3080/x?y#z", "backup_github_links"},
      {"--window", "main", "--origin", "http://localhost:3080", "open_folder", "--bytes"},
      {"--window", "toast", "--origin", "local", "toast_take_payload", "--bytes"},
  };
  for (const auto& args : cases) {
    const DriverRun run = invoke(args);
    // Only the refusal text is ruled out. The exit code is left open, because a granted command
    // may still fail for reasons of its own.
    EXPECT_EQ(run.err.find("not allowed by ACL"), std::string::npos) << run.err;
  }
}

TEST(InvokeTest, BadJsonArgsAndMalformedCommandLines) {
  // Text that does not parse, and a number too big for any double, which the JSON reader
  // reports through another kind of error: both are answered, never an uncaught exception.
  for (const std::string json : {"{\"path\":", "{\"path\":1e999999}", "[-1e400]"}) {
    const DriverRun bad_json = invoke({"backup_init", json});
    EXPECT_EQ(bad_json.exit_code, 1) << json;
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this prefix; the parser's own words after it are not fixed.
    EXPECT_EQ(bad_json.err.rfind("invalid JSON args: ", 0), 0u) << bad_json.err;
    // The first line break must be the last character, which makes the message exactly one line.
    // An empty text would give npos on both sides, but the prefix check above already fails for
    // it.
    EXPECT_EQ(bad_json.err.find('\n'), bad_json.err.size() - 1) << bad_json.err;
    EXPECT_EQ(bad_json.out, "");
  }

  // The first element spells out its type because the loop deduces the list's element type from
  // it; the bare braces beside it have none. The cases are no arguments, a window without an
  // origin, an option without its value, and one argument too many.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--window", "main", "open_account"},
                                               {"--window"}, {"open_account", "{}", "extra"}}) {
    const DriverRun run = invoke(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("usage: pellmar-invoke"), std::string::npos) << run.err;
  }
}

TEST(InvokeTest, DashReadsTheArgumentsFromStandardInput) {
  // A path of 300,000 bytes: longer than one argument may be on Linux (128 KiB) and than a
  // whole Windows command line (32,767 characters).
  const std::string path = "/nonexistent/" + std::string(300000, 'p');
  const std::string json = core::to_json_text(core::Json{{"path", path}});

  // The error repeats the whole path, 13 + 300,000 = 300,013 bytes, so input cut short on the way
  // would show up in the comparison.
  const DriverRun run = invoke({"backup_init", "-"}, json);
  EXPECT_EQ(run.exit_code, 1);
  // Compared as a whole, not printed: a failure would print 300,000 bytes.
  EXPECT_TRUE(run.err == "目录不存在：" + path + "\n") << run.err.substr(0, 200);

  const DriverRun granted = invoke({"--window", "main", "--origin", "local", "open_account", "-"}, "{}");
  EXPECT_EQ(granted.err.find("not allowed by ACL"), std::string::npos) << granted.err;
  // Empty input is answered as invalid JSON; it does not count as an empty argument object.
  for (const std::string input : {"", "{\"path\":"}) {
    const DriverRun bad = invoke({"backup_init", "-"}, input);
    EXPECT_EQ(bad.exit_code, 1) << input;
    EXPECT_EQ(bad.err.rfind("invalid JSON args: ", 0), 0u) << bad.err;
  }
}

}  // namespace

namespace {

// The driver in an agent server home whose folders are not ASCII: the workspace list is read
// from there and each folder is tested by its UTF-8 path (git plays no part in what is checked).
TEST(InvokeTest, WorkspacesOfANonAsciiHomeAndFolderTexts) {
  const test_support::TempDir root;
  const std::filesystem::path home = root / "鹿灯 home";
  const std::filesystem::path folder = root / "工作区 一";
  // Only this folder is created. The one named in entry "b" is left out on purpose, so that
  // "exists" has a false case.
  std::filesystem::create_directories(folder);
  const core::Json index = {
      {"tables",
       {{"workspaces",
         {{"a", {{"path", test_support::text_of(folder)}, {"title", "笔记"}, {"updatedAt", "2025-01-02"}}},
          {"b", {{"path", test_support::text_of(root / "缺失")}, {"title", "missing"}, {"updatedAt", "2025-01-01"}}}}}}}};
  test_support::write_file(home / "storages" / "workspace.json", core::to_json_text(index));
  const std::vector<std::pair<std::string, std::string>> env = {{"KEL_HOME", test_support::text_of(home)}};

  const auto overview = test_support::invoke("backup_overview", core::Json::object(), env);
  // Must be fatal: the text of a failed reply is not the JSON that the next line parses.
  ASSERT_TRUE(overview.ok()) << overview.text;
  const auto workspaces = core::Json::parse(overview.text).at("workspaces");
  ASSERT_EQ(workspaces.size(), 2u);
  EXPECT_EQ(workspaces[0].at("path"), test_support::text_of(folder));
  EXPECT_EQ(workspaces[0].at("title"), "笔记");
  EXPECT_EQ(workspaces[0].at("exists"), true);
  EXPECT_EQ(workspaces[0].at("isRepo"), false);
  EXPECT_EQ(workspaces[1].at("exists"), false);

  const std::string missing = test_support::text_of(root / "缺失");
  for (const char* command : {"open_folder", "backup_init"}) {
    const auto reply = test_support::invoke(command, {{"path", missing}}, env);
    EXPECT_EQ(reply.kind, test_support::Reply::Kind::Error) << command;
    // The reply's text has no line break at its end, unlike the driver's standard error above,
    // which closes the same message with one.
    EXPECT_EQ(reply.text, "目录不存在：" + missing) << command;
  }
}

}  // namespace
