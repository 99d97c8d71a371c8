// The program's exit ends its children: the spawned ones with their groups at once, those run to
// completion when everything is ended, and never a child handed off to live on by itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/process.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;

platform::ProcessSpec sleeper(const std::string& script) {
  platform::ProcessSpec spec;
  spec.program = "sh";
  spec.args = {"-c", script};
  spec.stdout_mode = spec.stderr_mode = platform::OutputMode::Discard;
  return spec;
}

// A process id that a shell wrote to `file`, once it is there.
pid_t written_pid(const fs::path& file) {
  for (int i = 0; i < 500 && read_file(file).value_or("").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return static_cast<pid_t>(std::stoi(read_file(file).value_or("0")));
}

// Gone, or a zombie that its new parent has yet to reap.
bool ended(pid_t pid) {
  for (int i = 0; i < 300; ++i) {
    if (::kill(pid, 0) != 0) return true;
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const auto paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(LiveChildren, TheExitEndsSpawnedGroupsAtOnceAndRunsWhenAllAreEnded) {
  const test_support::TempDir temp;
  // A spawned group leader with a child of its own, a spawned child without a group, and one
  // handed off.
  auto group_spec = sleeper("sleep 60 & echo $! > '" + (temp.path() / "grandchild").string() + "'; wait");
  group_spec.new_process_group = true;
  auto group = platform::spawn_process(group_spec);
  ASSERT_TRUE(group.ok()) << group.error();
  auto single = platform::spawn_process(sleeper("sleep 60"));
  ASSERT_TRUE(single.ok()) << single.error();
  ASSERT_TRUE(platform::start_detached(sleeper("echo $$ > '" + (temp.path() / "detached").string() + "'; exec sleep 60")).ok());
  const pid_t grandchild = written_pid(temp.path() / "grandchild");
  const pid_t detached = written_pid(temp.path() / "detached");
  ASSERT_GT(grandchild, 0);
  ASSERT_GT(detached, 0);
  // A run to completion, under way on a thread of its own.
  auto completed = std::async(std::launch::async, [] { return platform::run_process(sleeper("sleep 60")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  platform::end_spawned_children();
  EXPECT_EQ((*group)->wait().signal, SIGKILL);
  EXPECT_EQ((*single)->wait().signal, SIGKILL);
  EXPECT_TRUE(ended(grandchild));
  EXPECT_EQ(completed.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "a run goes on";

  platform::end_all_children();
  const auto run = completed.get();
  ASSERT_TRUE(run.ok());
  EXPECT_EQ(run->signal, SIGKILL);
  EXPECT_EQ(::kill(detached, 0), 0) << "a handed-off child lives on";
  ::kill(detached, SIGKILL);
}

}  // namespace
