// The Windows process layer against real children: the test probe (pellmar-probe) shows what
// reached it, cmd.exe stands for the system's own programs.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::TempDir;

// The steps are words that the probe works through in order: {"cat", "out", "end"} copies its
// input and then prints the line "end".
platform::ProcessSpec probe(std::vector<std::string> steps) {
  platform::ProcessSpec spec;
  spec.program = PELLMAR_PROBE_BIN;
  spec.args = std::move(steps);
  return spec;
}

// For runs that must start. A failed start is recorded as a test failure and yields an empty
// result, so the caller's checks still run; tests that expect a failure call run_process directly.
platform::CompletedProcess run(const platform::ProcessSpec& spec) {
  auto result = platform::run_process(spec);
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : platform::CompletedProcess{};
}

TEST(RunProcess, ArgumentsReachTheChildExactlyAsGiven) {
  // Windows hands a program one command line, which the child splits again, so quoting has to
  // survive that round trip. An empty argument needs quotes to exist at all. "ends with \" needs
  // them for its spaces, and its last backslash must be doubled or it would escape the closing
  // quote. %PATH% and the & | < > ^ signs show that no shell interprets the line.
  const std::vector<std::string> args = {
      "plain", "", "two words", "tab\there", "\"quoted\"", "a\\b", "ends with \\", "\\\\server\\share\\",
      "back\\\"slash", "\\\"", "鹿灯 Pellmar", "%PATH%", "a&b|c<d>e^f", "--set-key=x y"};
  auto spec = probe({"args"});
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  const auto result = run(spec);
  EXPECT_EQ(result.exit_code, 0) << result.stderr_bytes;
  // The probe prints what it received as a JSON array, which makes the borders between arguments
  // visible.
  EXPECT_EQ(result.stdout_bytes, core::to_json_text(core::Json(args)) + "\n");
}

TEST(RunProcess, CmdRunsTheCommandTextOfTheAgentServerStart) {
  platform::ProcessSpec spec;
  spec.program = "cmd";
  // echo prints its text literally, so quotes or escapes left around the command would show up in
  // the output.
  spec.args = {"/C", "echo node apps/cli/lib/bin.js web --host 127.0.0.1 --port 3080 --no-open"};
  spec.no_console_window = true;
  const auto result = run(spec);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.stdout_bytes, "node apps/cli/lib/bin.js web --host 127.0.0.1 --port 3080 --no-open\r\n");

  spec.args = {"/C", "exit 7"};
  EXPECT_EQ(run(spec).exit_code, 7);
}

TEST(RunProcess, EnvironmentRemovalsThenAdditionsIgnoringTheCaseOfNames) {
  test_support::ScopedEnv keep("PELLMAR_TEST_KEEP", "kept");
  // Set here in mixed case and removed below in capitals: Windows treats both spellings as one
  // variable.
  test_support::ScopedEnv drop("Pellmar_Test_Drop", "dropped");
  // An empty value is still a variable. It must arrive as "PELLMAR_TEST_EMPTY=" and not as
  // "unset".
  test_support::ScopedEnv empty("PELLMAR_TEST_EMPTY", "");
  auto spec = probe({"env", "PELLMAR_TEST_KEEP", "env", "PELLMAR_TEST_DROP", "env", "PELLMAR_TEST_NEW",
                     "env", "PELLMAR_TEST_EMPTY", "env", "PELLMAR_TEST_WIDE"});
  spec.env_remove = {"PELLMAR_TEST_DROP"};
  // The lower-case name must replace the inherited PELLMAR_TEST_KEEP, not add a second entry
  // beside it.
  spec.env_set = {{"PELLMAR_TEST_NEW", "a=b c"}, {"pellmar_test_keep", "replaced"}, {"PELLMAR_TEST_WIDE", "鹿灯"}};
  const auto result = run(spec);
  EXPECT_EQ(result.stdout_bytes,
            "PELLMAR_TEST_KEEP=replaced\nPELLMAR_TEST_DROP unset\nPELLMAR_TEST_NEW=a=b c\n"
            "PELLMAR_TEST_EMPTY=\nPELLMAR_TEST_WIDE=鹿灯\n");
}

TEST(RunProcess, WorkingFolderWithANonAsciiName) {
  const TempDir temp;
  // The space and the characters outside ASCII must survive both ways, into the child's start and
  // back through its output.
  const fs::path dir = temp / "工作区 鹿灯";
  fs::create_directories(dir);
  auto spec = probe({"cwd"});
  spec.working_dir = test_support::text_of(dir);
  EXPECT_EQ(run(spec).stdout_bytes, test_support::text_of(fs::canonical(dir)) + "\n");
}

TEST(RunProcess, InputModesAndBothStreamsBeyondPipeBuffers) {
  auto spec = probe({"cat", "out", "end"});
  spec.stdin_mode = platform::InputMode::Text;
  // Text mode on Windows would shorten "\r\n" and take 0x1a as the end of the input, so "after"
  // arrives only if the bytes pass untouched. The literal is split because the hexadecimal escape
  // would otherwise swallow the first letters of "after".
  spec.stdin_text = std::string(300000, 'x') + "\r\n\x1a" + "after";
  auto text = run(spec);
  EXPECT_EQ(text.stdout_bytes, spec.stdin_text + "end\n");

  // The spec still carries the long text, which Empty mode must leave unused.
  spec.stdin_mode = platform::InputMode::Empty;
  EXPECT_EQ(run(spec).stdout_bytes, "end\n");

  // A child that writes much to both streams before it ends: read one after the other, the
  // pipes would fill up and stall it.
  const auto result = run(probe({"fill", "1048576", "exit", "3"}));
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.stdout_bytes, std::string(1048576, 'a'));
  EXPECT_EQ(result.stderr_bytes, std::string(1048576, 'b'));
}

TEST(RunProcess, AppendsBothStreamsToOneFileAndDiscards) {
  const TempDir temp;
  const fs::path log = temp / "鹿灯 out.log";
  test_support::write_file(log, "before\n");
  auto spec = probe({"out", "out", "err", "err"});
  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::AppendToFile;
  spec.stdout_file = spec.stderr_file = test_support::text_of(log);
  // Two runs show that the second opens the file at its end and keeps both the first line and the
  // first run's output.
  run(spec);
  run(spec);
  EXPECT_EQ(read_file(log), "before\nout\nerr\nout\nerr\n");

  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Discard;
  const auto discarded = run(spec);
  EXPECT_EQ(discarded.stdout_bytes, "");
  EXPECT_EQ(read_file(log), "before\nout\nerr\nout\nerr\n");
}

TEST(RunProcess, StartFailuresCarryTheSystemText) {
  const TempDir temp;
  struct Case {
    std::string program;
    std::string working_dir;
    // Only the part with the number is compared, because the system's message depends on its
    // language. The last two cases accept whatever number comes.
    std::string code;
  } cases[] = {
      {"pellmar-no-such-program", "", "(os error 2)"},
      {"C:\\nonexistent\\prog.exe", "", "(os error "},
      {PELLMAR_PROBE_BIN, test_support::text_of(temp / "missing"), "(os error "},
  };
  for (const auto& c : cases) {
    platform::ProcessSpec spec;
    spec.program = c.program;
    spec.working_dir = c.working_dir;
    auto result = platform::run_process(spec);
    ASSERT_FALSE(result.ok()) << c.program;
    EXPECT_NE(result.error().find(c.code), std::string::npos) << result.error();
  }
}

TEST(RunProcess, SearchesTheChildsPathOnly) {
  const auto probe_path = fs::path(PELLMAR_PROBE_BIN);
  platform::ProcessSpec spec;
  spec.program = probe_path.stem().string();  // "pellmar-probe", found with ".exe"
  spec.args = {"out", "found"};
  // The child's path holds just the probe's folder, so finding the bare name shows that this path
  // is searched.
  spec.env_set = {{"PATH", probe_path.parent_path().string()}};
  EXPECT_EQ(run(spec).stdout_bytes, "found\n");

  // Left to itself, CreateProcess also looks for a bare name in the parent's own folder, its
  // current folder and the system folders. The expected error 2 rules out such a find.
  spec.env_set = {{"PATH", "C:\\nonexistent"}};
  auto missing = platform::run_process(spec);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos);
}

TEST(SpawnProcess, PipeLineReaderWriteAndKill) {
  // The probe ends the line with a newline, giving "bye\r\n"; the reader drops the carriage return
  // here and after "one".
  auto spec = probe({"cat", "out", "bye\r"});
  spec.stdin_mode = platform::InputMode::Pipe;
  spec.stdout_mode = platform::OutputMode::Pipe;
  auto child = platform::spawn_process(spec);
  ASSERT_TRUE(child.ok()) << child.error();
  std::vector<std::string> lines;
  bool ended = false;
  std::thread reader = platform::start_line_reader(
      **child, platform::ChildStream::Stdout, [&](std::string line) { lines.push_back(line); },
      [&] { ended = true; });
  // The cat step lasts until the input is closed, so the close must follow before the join, or the
  // reader would wait for an end that does not come.
  EXPECT_TRUE((*child)->write_stdin("one\r\ntwo\n"));
  (*child)->close_stdin();
  reader.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "bye"}));
  EXPECT_EQ((*child)->wait().exit_code, 0);

  auto sleeper = platform::spawn_process(probe({"sleep", "30000"}));
  ASSERT_TRUE(sleeper.ok());
  EXPECT_FALSE((*sleeper)->try_wait().has_value());
  ASSERT_TRUE((*sleeper)->kill().ok());
  const auto outcome = (*sleeper)->wait();
  EXPECT_EQ(outcome.exit_code, 1);  // TerminateProcess with exit code 1
  EXPECT_FALSE(outcome.success());
  EXPECT_TRUE((*sleeper)->kill().ok());  // an ended child: no error
}

TEST(SpawnProcess, ChildrenStartedAtOnceDoNotHoldEachOthersPipes) {
  // Children started from two threads at once: a quick child's pipe that leaked into a sleeper
  // would keep the quick one's output open until that sleeper ends, so the quick runs would
  // outlast it. They must all have ended while every sleeper is still running.
  std::vector<std::unique_ptr<platform::ChildProcess>> sleepers;
  std::thread starter([&] {
    for (int i = 0; i < 6; ++i) {
      auto spec = probe({"sleep", "60000"});
      spec.stdin_mode = platform::InputMode::Pipe;
      spec.stdout_mode = platform::OutputMode::Pipe;
      // A start that fails here is skipped and shows up below as a count under 6. The vector
      // belongs to this thread until the join, after which the main thread takes over.
      if (auto child = platform::spawn_process(spec); child.ok()) sleepers.push_back(std::move(*child));
    }
  });
  // Each run returns once its output has ended, so a leaked pipe end would hold it for up to the
  // sleeper's 60 seconds.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(run(probe({"out", "quick"})).stdout_bytes, "quick\n");
  starter.join();
  EXPECT_EQ(sleepers.size(), 6u);
  for (auto& sleeper : sleepers) {
    EXPECT_FALSE(sleeper->try_wait().has_value()) << "a quick run waited for a sleeper to end";
    EXPECT_TRUE(sleeper->kill().ok());
    sleeper->wait();
  }
}

TEST(SpawnProcess, GroupKillEndsGrandchildren) {
  const TempDir temp;
  const fs::path pid_file = temp / "grandchild.pid";
  // The spawn step starts the grandchild and writes its process id to the file. The sleep that
  // follows keeps the child itself running until the kill.
  auto spec = probe({"spawn", test_support::text_of(pid_file), "sleep", "60000"});
  spec.new_process_group = true;
  spec.no_console_window = true;
  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Discard;
  auto child = platform::spawn_process(spec);
  ASSERT_TRUE(child.ok()) << child.error();
  // Waits up to 5 seconds for the file to have content, not just to exist.
  for (int i = 0; i < 500 && read_file(pid_file).value_or("").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const DWORD grandchild = static_cast<DWORD>(std::stoul(read_file(pid_file).value_or("0")));
  // Opened before the kill, the handle keeps referring to this process even after it has ended, so
  // its id cannot pass to another one. With the fallback id 0 the call fails and the next check
  // stops the test.
  const HANDLE handle = ::OpenProcess(SYNCHRONIZE, FALSE, grandchild);
  ASSERT_NE(handle, nullptr);
  // A wait of zero only asks: a timeout means the grandchild is still running before the kill.
  EXPECT_EQ(::WaitForSingleObject(handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE((*child)->kill_group().ok());
  (*child)->wait();
  // Waiting for the child says nothing about the grandchild, whose end may come a little later,
  // hence up to 10 seconds here.
  EXPECT_EQ(::WaitForSingleObject(handle, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  ::CloseHandle(handle);
}

}  // namespace
