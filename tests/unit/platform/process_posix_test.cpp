/*
 * Runs small sh scripts as real children and judges the process layer by what they print, how they
 * end and what they leave on disk. Tests of run_process hand over a spec and get the finished
 * outcome back, while tests of spawn_process hold a running child and must close its input, read
 * its output, kill it or wait for it themselves. Helper threads fill local variables that the test
 * reads after joining them. Several checks read /proc, so they need a system that provides it.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The script travels as one argument after -c, so the layer has nothing to split or quote and the
// shell does the parsing. Streams stay at the spec's defaults until a test changes them.
platform::ProcessSpec shell(const std::string& script) {
  platform::ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", script};
  return spec;
}

using test_support::read_file;
using test_support::TempDir;

TEST(RunProcess, CapturesBothStreamsWholeBeyondPipeBuffers) {
  // 1 MiB on each stream at once would deadlock a reader that drains one stream after the other.
  auto result = platform::run_process(
      shell("head -c 1048576 /dev/zero | tr '\\0' a; head -c 1048576 /dev/zero | tr '\\0' b >&2; exit 3"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_EQ(result->stdout_bytes, std::string(1048576, 'a'));
  EXPECT_EQ(result->stderr_bytes, std::string(1048576, 'b'));
}

TEST(RunProcess, InputModes) {
  auto spec = shell("cat; echo end");
  spec.stdin_mode = platform::InputMode::Text;
  // 300000 bytes exceed the usual 64 KiB pipe, and cat echoes while it reads, so the text must be
  // written while the output is being drained. The final "end" appears only if the input is closed
  // after the text, because cat waits for that.
  spec.stdin_text = std::string(300000, 'x');
  auto text = platform::run_process(spec);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->stdout_bytes, std::string(300000, 'x') + "end\n");

  // stdin_text still holds the 300000 characters: the mode decides, and in Empty mode the text
  // must not reach cat.
  spec.stdin_mode = platform::InputMode::Empty;
  auto empty = platform::run_process(spec);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->stdout_bytes, "end\n");
}

TEST(RunProcess, EnvironmentRemovalsThenAdditionsAndWorkingFolder) {
  ::setenv("PELLMAR_TEST_KEEP", "kept", 1);
  ::setenv("PELLMAR_TEST_DROP", "dropped", 1);
  const TempDir temp;
  const fs::path& dir = temp.path();
  // ${NAME-unset} prints "unset" only for a variable that does not exist. One that was merely
  // emptied would print nothing between the bars, so a removal cannot be confused with an empty
  // value.
  auto spec = shell("echo \"$PELLMAR_TEST_KEEP|${PELLMAR_TEST_DROP-unset}|$PELLMAR_TEST_NEW\"; pwd");
  spec.env_remove = {"PELLMAR_TEST_DROP"};
  // KEEP already exists in the parent, so this entry must replace it; the new value shows that a
  // second equals sign and a space pass unchanged.
  spec.env_set = {{"PELLMAR_TEST_NEW", "a=b c"}, {"PELLMAR_TEST_KEEP", "replaced"}};
  spec.working_dir = dir.string();
  auto result = platform::run_process(spec);
  ASSERT_TRUE(result.ok());
  // The shell may print the folder with symbolic links resolved, so the expected path is resolved
  // too.
  EXPECT_EQ(result->stdout_bytes, "replaced|unset|a=b c\n" + fs::canonical(dir).string() + "\n");
}

TEST(RunProcess, AppendsBothStreamsToOneFileAndDiscards) {
  const TempDir temp;
  const fs::path& dir = temp.path();
  const fs::path log = dir / "out.log";
  std::ofstream(log) << "before\n";
  auto spec = shell("echo out; echo err >&2");
  spec.stdout_mode = platform::OutputMode::AppendToFile;
  spec.stderr_mode = platform::OutputMode::AppendToFile;
  // With one file behind both streams, each write has to land at the current end. Two independent
  // offsets starting at the same place would let "err" overwrite "out".
  spec.stdout_file = spec.stderr_file = log.string();
  ASSERT_TRUE(platform::run_process(spec).ok());
  EXPECT_EQ(read_file(log), "before\nout\nerr\n");

  // The file names stay set in the spec, so the unchanged log shows that Discard ignores them.
  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Discard;
  auto discarded = platform::run_process(spec);
  ASSERT_TRUE(discarded.ok());
  EXPECT_EQ(discarded->stdout_bytes, "");
  EXPECT_EQ(read_file(log), "before\nout\nerr\n");
}

TEST(RunProcess, StartFailuresCarryTheSystemText) {
  const TempDir temp;
  const fs::path& dir = temp.path();
  const fs::path not_executable = dir / "plain.txt";
  std::ofstream(not_executable) << "text\n";
  // With no execute bit for anybody, exec fails with EACCES, number 13, even for root.
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  // An empty working_dir leaves the child in the parent's folder. A missing program and a missing
  // folder both give error 2, so the text alone does not tell them apart.
  struct Case {
    std::string program;
    std::string working_dir;
    std::string text;
  } cases[] = {
      {"pellmar-no-such-program", "", "No such file or directory (os error 2)"},
      {"/nonexistent/prog", "", "No such file or directory (os error 2)"},
      {"sh", "/nonexistent-folder", "No such file or directory (os error 2)"},
      {not_executable.string(), "", "Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    platform::ProcessSpec spec;
    spec.program = c.program;
    spec.working_dir = c.working_dir;
    auto result = platform::run_process(spec);
    // A program that cannot start is an error of the call, not a finished run with a code such as
    // the shell's 127.
    ASSERT_FALSE(result.ok()) << c.program;
    EXPECT_EQ(result.error(), c.text) << c.program;
  }
}

TEST(RunProcess, ChildThatIgnoresItsInputDoesNotEndTheParent) {
  // Writing to a child that already closed its input raises SIGPIPE in the writer.
  auto spec = shell("exec 0<&-; exit 4");
  spec.stdin_mode = platform::InputMode::Text;
  // 4 MiB is far more than a pipe normally holds, so the parent still has text left to write when
  // the child closes its input. The broken write must not hide the child's exit code.
  spec.stdin_text = std::string(4 << 20, 'x');
  auto result = platform::run_process(spec);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->exit_code, 4);
}

TEST(RunProcess, ReportsTheEndingSignal) {
  // $$ is the shell's own process id, so the script ends itself. A death by signal has no exit
  // code, which the result shows as -1.
  auto result = platform::run_process(shell("kill -TERM $$"));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->signal, SIGTERM);
  EXPECT_EQ(result->exit_code, -1);
  EXPECT_FALSE(result->success());
}

TEST(RunProcess, ChildDoesNotInheritTheStartingThreadsBlockedSignals) {
  platform::CompletedProcess outcome;
  // A blocked signal mask passes through fork and exec. If the child kept it, its SIGTERM would
  // stay pending and the script would reach "exit 0". The mask is changed in a thread of its own
  // so that the test's main thread keeps its mask.
  std::thread starter([&outcome] {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    auto result = platform::run_process(shell("kill -TERM $$; exit 0"));
    if (result.ok()) outcome = *result;
  });
  starter.join();
  EXPECT_EQ(outcome.signal, SIGTERM);
}

TEST(SpawnProcess, ChildGetsOnlyItsThreeStandardStreams) {
  // Pipes of another child started at the same time must not leak into this one.
  auto other = shell("sleep 5");
  other.stdin_mode = platform::InputMode::Pipe;
  other.stdout_mode = platform::OutputMode::Pipe;
  auto held = platform::spawn_process(other);
  ASSERT_TRUE(held.ok());
  auto listing = platform::run_process(shell("ls /proc/self/fd"));
  ASSERT_TRUE(listing.ok());
  // ls itself holds one more descriptor for the folder it reads.
  EXPECT_EQ(listing->stdout_bytes, "0\n1\n2\n3\n");
  EXPECT_TRUE((*held)->kill().ok());
  (*held)->wait();
}

TEST(SpawnProcess, DescriptorsTheParentHoldsWithoutCloseOnExecStayWithTheParent) {
  // The application may hold descriptors that it inherited or that a library opened without
  // close-on-exec; none of them reaches a child.
  const int held = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 belong to the standard streams; a lower result would mean that one of them was
  // closed and would spoil the listing.
  ASSERT_GE(held, 3);
  // A descriptor made by dup2 does not carry close-on-exec. The high number also catches a layer
  // that closes just the first few descriptors.
  const int high = ::dup2(held, 200);
  ASSERT_EQ(high, 200);
  auto listing = platform::run_process(shell("ls /proc/self/fd"));
  ::close(held);
  ::close(high);
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(listing->stdout_bytes, "0\n1\n2\n3\n");
}

TEST(RunProcess, SearchesTheChildsPath) {
  auto spec = shell("true");
  // Program and arguments from shell() are replaced. Git may well be on the parent's path, so
  // error 2 shows that the PATH given to the child was searched instead.
  spec.program = "git";
  spec.args = {"--version"};
  spec.env_set = {{"PATH", "/nonexistent"}};
  auto result = platform::run_process(spec);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST(RunProcess, RelativeProgramsAreFoundFromTheParentsFolderNotTheChilds) {
  // A workspace with a program of the same name in its own "bin" must never run it: a relative
  // search-path entry (or an empty one, the current folder) or a relative program path means the
  // application's working folder, where the search found the program, not the child's.
  const TempDir temp;
  const fs::path app = temp / "app";
  const fs::path workspace = temp / "workspace";
  // Four scripts of the same name, two per folder, print the name of their folder, so the output
  // tells which one ran.
  for (const auto& [folder, name] : {std::pair{app, "app"}, std::pair{workspace, "workspace"}}) {
    for (const fs::path& tool : {folder / "bin" / "tool", folder / "tool"}) {
      test_support::write_file(tool, std::string("#!/bin/sh\necho ") + name + "\n");
      fs::permissions(tool, fs::perms::owner_all);
    }
  }
  const fs::path previous = fs::current_path();
  // The working folder belongs to the whole process, so the run must resolve relative names
  // against it before the child moves to the workspace.
  fs::current_path(app);
  // "bin:" leads to app/bin/tool, and an empty entry at either end of the path leads to app/tool.
  // Names with a slash, such as "bin/tool", skip the search and are taken from the app folder
  // directly.
  struct Case {
    std::string program;
    std::string path;
  } cases[] = {
      {"tool", "bin:/usr/bin:/bin"},
      {"tool", ":/usr/bin:/bin"},
      {"tool", "/usr/bin:/bin:"},
      {"bin/tool", "/usr/bin:/bin"},
      {"./tool", "/usr/bin:/bin"},
  };
  for (const auto& c : cases) {
    platform::ProcessSpec spec;
    spec.program = c.program;
    spec.working_dir = workspace.string();
    spec.env_set = {{"PATH", c.path}};
    auto result = platform::run_process(spec);
    ASSERT_TRUE(result.ok()) << c.program << " " << c.path;
    EXPECT_EQ(result->stdout_bytes, "app\n") << c.program << " " << c.path;
  }
  // Goes back before the temporary folder is removed, since later tests share this process and its
  // working folder.
  fs::current_path(previous);
}

TEST(SpawnProcess, PipeLineReaderAndKill) {
  // The carriage return makes the last line "bye\r\n"; the line reader is expected to drop it
  // along with the newline.
  auto spec = shell("while read line; do echo \"got $line\"; done; echo bye\r");
  spec.stdin_mode = platform::InputMode::Pipe;
  spec.stdout_mode = platform::OutputMode::Pipe;
  auto child = platform::spawn_process(spec);
  ASSERT_TRUE(child.ok());
  std::vector<std::string> lines;
  bool ended = false;
  std::thread reader = platform::start_line_reader(
      **child, platform::ChildStream::Stdout, [&](std::string line) { lines.push_back(line); },
      [&] { ended = true; });
  // The loop in the script ends when its input does, so the input must be closed after this write.
  // Otherwise the child would keep waiting and the join would not return.
  EXPECT_TRUE((*child)->write_stdin("one\ntwo\n"));
  (*child)->close_stdin();
  reader.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(lines, (std::vector<std::string>{"got one", "got two", "bye"}));
  EXPECT_EQ((*child)->wait().exit_code, 0);

  auto sleeper = platform::spawn_process(shell("sleep 30"));
  ASSERT_TRUE(sleeper.ok());
  // An empty result means "still running", and it must come at once rather than after the sleep.
  EXPECT_FALSE((*sleeper)->try_wait().has_value());
  ASSERT_TRUE((*sleeper)->kill().ok());
  const auto outcome = (*sleeper)->wait();
  EXPECT_EQ(outcome.signal, SIGKILL);
  EXPECT_FALSE(outcome.success());
}

TEST(SpawnProcess, InputTextBeyondAPipeBufferWhileTheCallerReadsOutput) {
  // cat echoes as it reads: with the whole text written before returning, both pipes would fill.
  auto spec = shell("cat");
  spec.stdin_mode = platform::InputMode::Text;
  spec.stdin_text = std::string(1 << 20, 'q');
  spec.stdout_mode = platform::OutputMode::Pipe;
  auto child = platform::spawn_process(spec);
  ASSERT_TRUE(child.ok());
  // This read lasts until the output ends, which requires cat to have received the whole 1 MiB and
  // then the end of its input, both while this thread is busy reading.
  EXPECT_EQ((*child)->read_all_stdout(), spec.stdin_text);
  EXPECT_EQ((*child)->wait().exit_code, 0);
}

TEST(SpawnProcess, KillAndTryWaitGoOnWhileAnotherThreadWaits) {
  auto child = platform::spawn_process(shell("sleep 5"));
  ASSERT_TRUE(child.ok());
  platform::CompletedProcess waited;
  std::thread waiter([&] { waited = (*child)->wait(); });
  // Gives the other thread time to enter wait. The next call must then answer without queuing
  // behind it, and the kill is what releases the waiter before the 5 seconds are over.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE((*child)->try_wait().has_value());
  EXPECT_TRUE((*child)->kill().ok());
  waiter.join();
  EXPECT_EQ(waited.signal, SIGKILL);
  // The ended child keeps its outcome, and killing it again is no error.
  EXPECT_EQ((*child)->try_wait()->signal, SIGKILL);
  EXPECT_TRUE((*child)->kill().ok());
}

TEST(SpawnProcess, GroupKillEndsGrandchildren) {
  const TempDir temp;
  const fs::path& dir = temp.path();
  const fs::path pid_file = dir / "grandchild.pid";
  // $! is the process id of the background sleep. The closing "wait" keeps the shell alive as
  // group leader until the group is killed.
  auto spec = shell("sleep 60 & echo $! > '" + pid_file.string() + "'; wait");
  spec.new_process_group = true;
  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Discard;
  auto child = platform::spawn_process(spec);
  ASSERT_TRUE(child.ok());
  // Waits up to 2 seconds. The shell creates the file before echo fills it, so an existing but
  // empty file counts as not ready.
  for (int i = 0; i < 200 && read_file(pid_file).value_or("").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const pid_t grandchild = std::stoi(read_file(pid_file).value_or(""));
  // The grandchild must be in the group named after the child, or the group kill could not reach
  // it.
  EXPECT_EQ(::getpgid(grandchild), static_cast<pid_t>((*child)->pid()));
  ASSERT_TRUE((*child)->kill_group().ok());
  (*child)->wait();
  // An ended grandchild may linger as a zombie until its new parent reaps it.
  auto ended = [&] {
    // Signal 0 delivers nothing and only tests whether the process can be signalled.
    if (::kill(grandchild, 0) != 0) return true;
    const std::string stat = read_file("/proc/" + std::to_string(grandchild) + "/stat").value_or("");
    // The state letter follows the program name, which stands in parentheses and may contain some
    // itself, hence the search from the end. In "4711 (sleep) Z" the last parenthesis is at 11 and
    // the state at 13.
    const auto paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z';
  };
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ended();
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// A group is named by its leader's process id, which the system may give to another process
// once the leader is reaped and the group has emptied: after the reap nothing is signalled.
TEST(SpawnProcess, AGroupWhoseLeaderWasReapedIsNotSignalled) {
  const TempDir temp;
  const fs::path pid_file = temp.path() / "grandchild.pid";
  // Without a closing "wait" the shell ends at once and leaves the sleep behind in its group. The
  // file is complete once the child has been waited for, so no polling is needed.
  auto spec = shell("sleep 60 & echo $! > '" + pid_file.string() + "'");
  spec.new_process_group = true;
  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Discard;
  auto child = platform::spawn_process(spec);
  ASSERT_TRUE(child.ok());
  (*child)->wait();
  const pid_t grandchild = std::stoi(read_file(pid_file).value_or("0"));
  // Process id 0 would make the kill at the end signal the test's own group.
  ASSERT_GT(grandchild, 0);
  // Having nothing left to signal counts as success.
  EXPECT_TRUE((*child)->kill_group().ok());
  // A SIGKILL would have ended it within a moment; it is still running, not a zombie.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string stat = read_file("/proc/" + std::to_string(grandchild) + "/stat").value_or("");
  const auto paren = stat.rfind(')');
  EXPECT_TRUE(paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z')
      << "the reaped leader's group was signalled";
  ::kill(grandchild, SIGKILL);
}

}  // namespace
