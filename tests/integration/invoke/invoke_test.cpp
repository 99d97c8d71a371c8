#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace {

struct DriverRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the command driver with `args`, its output and error captured.
DriverRun invoke(const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  spec.program = PELLMAR_INVOKE_BIN;
  spec.args = args;
  const auto run = platform::run_process(spec);
  if (!run.ok()) {
    ADD_FAILURE() << "driver did not start: " << run.error();
    return {};
  }
  return {run->signal == 0 ? run->exit_code : 128 + run->signal, run->stdout_bytes, run->stderr_bytes};
}

TEST(InvokeTest, FailuresGoToStandardErrorWithExitCodeOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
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
  const std::vector<std::vector<std::string>> cases = {
      {"--window", "main", "--origin", "http://127.0.0.1:3080/x?y#z", "backup_github_links"},
      {"--window", "main", "--origin", "http://localhost:3080", "open_folder", "--bytes"},
      {"--window", "toast", "--origin", "local", "toast_take_payload", "--bytes"},
  };
  for (const auto& args : cases) {
    const DriverRun run = invoke(args);
    EXPECT_EQ(run.err.find("not allowed by ACL"), std::string::npos) << run.err;
  }
}

TEST(InvokeTest, BadJsonArgsAndMalformedCommandLines) {
  // Text that does not parse, and a number too big for any double, which the JSON reader
  // reports through another kind of error: both are answered, never an uncaught exception.
  for (const std::string json : {"{\"path\":", "{\"path\":1e999999}", "[-1e400]"}) {
    const DriverRun bad_json = invoke({"backup_init", json});
    EXPECT_EQ(bad_json.exit_code, 1) << json;
    EXPECT_EQ(bad_json.err.rfind("invalid JSON args: ", 0), 0u) << bad_json.err;
    EXPECT_EQ(bad_json.err.find('\n'), bad_json.err.size() - 1) << bad_json.err;
    EXPECT_EQ(bad_json.out, "");
  }

  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--window", "main", "open_account"},
                                               {"--window"}, {"open_account", "{}", "extra"}}) {
    const DriverRun run = invoke(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("usage: pellmar-invoke"), std::string::npos) << run.err;
  }
}

}  // namespace
