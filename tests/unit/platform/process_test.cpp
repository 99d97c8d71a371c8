// The process layer on every system, against real children: the test probe (pellmar-probe).

#include "platform/process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using test_support::TempDir;

// How a round of the close test meets the read.
enum class CloseAt {
  BeforeTheRead,  // closed before the reader starts
  AsItStarts,     // closed the moment the reader goes to read, after a busy pause of random length
  WhileItWaits,   // closed once the read has had time to block
};

// One round: a child starts a grandchild that keeps the child's output open for a minute (the
// child itself ends at once or keeps running too), a reader thread reads the output, and
// close_stdout from this thread must end that read, and every later one, with the output's end.
// False when the read did not end.
bool close_ends_the_read(const TempDir& temp, CloseAt at, bool child_ends, bool read_all, int pause_ns) {
  platform::ProcessSpec spec;
  spec.program = PELLMAR_PROBE_BIN;
  spec.args = {"spawn", test_support::text_of(temp / "grandchild.pid"), "out", "ready"};
  if (!child_ends) spec.args.insert(spec.args.end(), {"sleep", "60000"});
  spec.stdout_mode = platform::OutputMode::Pipe;
  spec.stderr_mode = platform::OutputMode::Discard;
  spec.new_process_group = true;  // so that the grandchild can be ended afterwards
  auto started = platform::spawn_process(spec);
  EXPECT_TRUE(started.ok()) << started.error();
  if (!started.ok()) return false;
  platform::ChildProcess& child = **started;
  // The line comes after the grandchild has started: from here on it holds the output.
  EXPECT_EQ(test_support::line_text(child.read_stdout_line()), std::optional<std::string>("ready"));

  if (at == CloseAt::BeforeTheRead) child.close_stdout();
  std::atomic<bool> reading{false};
  std::promise<std::optional<std::string>> read;
  std::future<std::optional<std::string>> outcome = read.get_future();
  std::thread reader([&] {
    reading = true;
    read.set_value(read_all ? std::optional<std::string>(child.read_all_stdout())
                            : test_support::line_text(child.read_stdout_line()));
  });
  if (at == CloseAt::AsItStarts) {
    while (!reading) {
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(pause_ns);
    while (std::chrono::steady_clock::now() < until) {
    }
    child.close_stdout();
  } else if (at == CloseAt::WhileItWaits) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    child.close_stdout();
  }

  // Only a hang outlasts this; the grandchild would end the output after its minute.
  const bool ended = outcome.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the read went on after close_stdout";
  (void)child.kill_group();  // also unblocks a read that hangs
  reader.join();
  EXPECT_EQ(outcome.get(), read_all ? std::optional<std::string>("") : std::nullopt);
  EXPECT_EQ(test_support::line_text(child.read_stdout_line()), std::nullopt);
  EXPECT_EQ(child.read_all_stdout(), "");
  child.wait();
  return ended;
}

TEST(SpawnProcess, CloseStdoutEndsAReadWhileADescendantHoldsTheOutput) {
  const TempDir temp;
  std::minstd_rand random(38);
  std::uniform_int_distribution<int> pause_ns(0, 20000);
  // One round first: whatever the system opens once, on first use, is open before the count.
  ASSERT_TRUE(close_ends_the_read(temp, CloseAt::WhileItWaits, true, false, 0));
  const std::size_t handles = test_support::own_handle_count();
  for (int round = 0; round < 240; ++round) {
    const auto at = static_cast<CloseAt>(round % 3);
    const bool child_ends = round / 3 % 2 == 0;
    const bool read_all = round / 6 % 2 == 0;
    ASSERT_TRUE(close_ends_the_read(temp, at, child_ends, read_all, pause_ns(random)))
        << "round " << round << ": close " << static_cast<int>(at) << ", child ends " << child_ends
        << ", read_all " << read_all;
  }
  // A leak would show once per round of some kind: each kind has 20 rounds.
  EXPECT_LE(test_support::own_handle_count(), handles + test_support::kOwnHandleSlack);
}

// Standard output handed on chunk by chunk as it comes, and closed once the taker has enough: the
// child ends on its next write, and its standard error is still read whole.
TEST(RunProcess, StandardOutputGoesToTheSinkUntilItHasEnough) {
  platform::ProcessSpec spec;
  spec.program = PELLMAR_PROBE_BIN;
  spec.args = {"fill", "300000"};
  std::string taken;
  spec.stdout_sink = [&taken](std::string_view chunk) {
    taken += chunk;
    return true;
  };
  auto run = platform::run_process(spec);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(taken == std::string(300000, 'a'));
  EXPECT_EQ(run->stdout_bytes, "");
  EXPECT_TRUE(run->stderr_bytes == std::string(300000, 'b'));
  EXPECT_FALSE(run->stdout_closed);
  EXPECT_TRUE(run->success());

  // Far more than any pipe holds: the child is still writing when its output is closed.
  spec.args = {"err", "early", "fill", "8000000"};
  taken.clear();
  spec.stdout_sink = [&taken](std::string_view chunk) {
    taken += chunk;
    return taken.size() < 100000;
  };
  run = platform::run_process(spec);
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_TRUE(run->stdout_closed);
  EXPECT_GE(taken.size(), 100000u);
  EXPECT_LT(taken.size(), 8000000u);
  EXPECT_EQ(run->stdout_bytes, "");
  EXPECT_TRUE(run->stderr_bytes.starts_with("early\n")) << run->stderr_bytes.substr(0, 20);
}

// The probe with `steps`, its standard output piped (and its error discarded).
platform::ProcessSpec piped_probe(std::vector<std::string> steps) {
  platform::ProcessSpec spec;
  spec.program = PELLMAR_PROBE_BIN;
  spec.args = std::move(steps);
  spec.stdout_mode = platform::OutputMode::Pipe;
  spec.stderr_mode = platform::OutputMode::Discard;
  return spec;
}

// Whether the output of `child` ends within the test's patience: only a hang outlasts it.
bool output_ends(platform::ChildProcess& child) {
  auto read = std::async(std::launch::async, [&child] { return child.read_all_stdout(); });
  return read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

// A child tied to the program ends when the program is killed: the probe starts a grandchild,
// which holds the probe's output open for as long as it runs, and is then killed itself (as a
// crash ends a program). The output ends only once the grandchild has gone too (a grandchild
// that is not tied keeps it open: CloseStdoutEndsAReadWhileADescendantHoldsTheOutput).
TEST(SpawnProcess, AChildTiedToTheProgramEndsWhenTheProgramIsKilled) {
  const TempDir temp;
  auto started = platform::spawn_process(
      piped_probe({"spawn-tied", test_support::text_of(temp / "tied.pid"), "out", "ready", "sleep", "60000"}));
  ASSERT_TRUE(started.ok()) << started.error();
  platform::ChildProcess& program = **started;
  ASSERT_EQ(test_support::line_text(program.read_stdout_line()), std::optional<std::string>("ready"));
  ASSERT_TRUE(program.kill().ok());
  EXPECT_TRUE(output_ends(program)) << "the grandchild outlived the program";
  program.wait();
}

// The parent-death signal follows the thread that started a child, not the process: a tied
// child started from a thread that ends lives on until the program ends it.
TEST(SpawnProcess, AChildTiedToTheProgramOutlivesTheThreadThatStartedIt) {
  std::unique_ptr<platform::ChildProcess> child;
  std::thread([&child] {
    auto spec = piped_probe({"out", "ready", "sleep", "60000"});
    spec.end_with_program = true;
    auto started = platform::spawn_process(spec);
    ASSERT_TRUE(started.ok()) << started.error();
    child = std::move(started.value());
  }).join();
  ASSERT_TRUE(child);
  ASSERT_EQ(test_support::line_text(child->read_stdout_line()), std::optional<std::string>("ready"));
  // A child that the thread's end did take down has gone by now; a living one is never mistaken.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(child->try_wait().has_value()) << "the child ended with the thread that started it";
  ASSERT_TRUE(child->kill().ok());
  EXPECT_FALSE(child->wait().success());
}

// A tied child starts as any other: its start failures carry the system's text, and its
// arguments, working folder and streams reach it.
TEST(SpawnProcess, AChildTiedToTheProgramStartsAsAnyOther) {
  const TempDir temp;
  auto spec = piped_probe({"cwd", "args", "a b", "c"});
  spec.working_dir = temp.str();
  spec.end_with_program = true;
  auto started = platform::spawn_process(spec);
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ((*started)->read_all_stdout(), temp.str() + "\n[\"a b\",\"c\"]\n");
  EXPECT_TRUE((*started)->wait().success());

  spec.working_dir = test_support::text_of(temp / "missing");
  const auto missing = platform::spawn_process(spec);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("(os error"), std::string::npos) << missing.error();
}

// A run to completion leads a group (a job) of its own: ending every child at the exit ends
// what the run started in turn. The grandchild holds the run's output, so the run returns only
// once it has gone.
TEST(RunProcess, EndingEveryChildEndsWhatARunStartedInTurn) {
  const TempDir temp;
  auto spec = piped_probe({"spawn", test_support::text_of(temp / "grandchild.pid"), "sleep", "60000"});
  auto run = std::async(std::launch::async, [&spec] { return platform::run_process(spec); });
  for (int i = 0; i < 3000 && !test_support::read_file(temp / "grandchild.pid"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(test_support::read_file(temp / "grandchild.pid").has_value());
  // The run lists its child once the start has returned, which on a busy machine can come after
  // the child has already started the grandchild: an end that found nothing listed is asked again.
  bool ended_in_time = false;
  for (int i = 0; i < 300 && !ended_in_time; ++i) {
    platform::end_all_children();
    ended_in_time = run.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
  }
  ASSERT_TRUE(ended_in_time) << "the grandchild outlived the end";
  const auto ended = run.get();
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_FALSE(ended->success());
}

// A NUL would cut the text where it stands on the child's command line: the start is refused,
// whichever way the child is started, and the child never runs.
TEST(ProcessStart, ATextWithANulIsRefusedBeforeTheChildRuns) {
  using namespace std::string_literals;
  const TempDir temp;
  const std::string ran = test_support::text_of(temp / "ran.txt");
  const std::string probe = test_support::text_of(std::filesystem::path(PELLMAR_PROBE_BIN).filename());
  const struct {
    std::string arg;
    std::string working_dir;
    std::string text;
  } cases[] = {
      {"a\0b"s, "", "参数包含空字符（NUL），无法传给 " + probe + "：a\\0b"},
      {"\0"s, "", "参数包含空字符（NUL），无法传给 " + probe + "：\\0"},
      {"x", temp.str() + "\0/y"s, "工作目录包含空字符（NUL），无法在其中运行 " + probe + "：" + temp.str() + "\\0/y"},
  };
  for (const auto& c : cases) {
    platform::ProcessSpec spec;
    spec.program = PELLMAR_PROBE_BIN;
    spec.args = {"append", ran, "started", c.arg};
    spec.working_dir = c.working_dir;
    EXPECT_EQ(platform::refuse_nul_in_command_line(spec).error(), c.text);
    const auto ran_whole = platform::run_process(spec);
    ASSERT_FALSE(ran_whole.ok());
    EXPECT_EQ(ran_whole.error(), c.text);
    const auto spawned = platform::spawn_process(spec);
    ASSERT_FALSE(spawned.ok());
    EXPECT_EQ(spawned.error(), c.text);
    const auto detached = platform::start_detached(spec);
    ASSERT_FALSE(detached.ok());
    EXPECT_EQ(detached.error(), c.text);
  }
  EXPECT_FALSE(std::filesystem::exists(temp / "ran.txt"));
}

}  // namespace
