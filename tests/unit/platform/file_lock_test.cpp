// The lock of the operating system on a file, between threads and between real processes (the
// test probe takes it in a child).

#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/append_file.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TempDir;

std::unique_ptr<platform::FileLock> take(const std::filesystem::path& file) {
  auto lock = platform::FileLock::acquire(file);
  EXPECT_TRUE(lock.ok()) << lock.error();
  return lock.ok() ? std::move(lock.value()) : nullptr;
}

/// The probe with its steps, its output read by the caller.
std::unique_ptr<platform::ChildProcess> start_probe(std::vector<std::string> steps) {
  platform::ProcessSpec spec;
  spec.program = PELLMAR_PROBE_BIN;
  spec.args = std::move(steps);
  spec.stdout_mode = platform::OutputMode::Pipe;
  spec.stderr_mode = platform::OutputMode::Discard;
  auto child = platform::spawn_process(spec);
  EXPECT_TRUE(child.ok()) << child.error();
  return child.ok() ? std::move(child.value()) : nullptr;
}

// While this process holds the lock, a child that asks for it waits: its line comes after the
// one written before the lock was let go, however long the child had.
TEST(FileLock, AnotherProcessWaitsUntilTheLockIsLetGo) {
  TempDir dir;
  const auto file = dir / "writer.lock";
  const auto log = dir / "order.log";
  auto held = take(file);
  ASSERT_TRUE(held);
  auto child = start_probe({"lock", test_support::text_of(file), "append", test_support::text_of(log), "child"});
  ASSERT_TRUE(child);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(core::append_to_file(log, "parent\n"));
  held.reset();
  EXPECT_EQ(test_support::line_text(child->read_stdout_line()), "locked");
  EXPECT_EQ(child->wait().exit_code, 0);
  EXPECT_EQ(read_file(log), "parent\nchild\n");
}

// A holder that is killed lets the lock go with its end; one that started a child before letting
// the lock go does not leave it to that child.
TEST(FileLock, TheSystemLetsGoOfAKilledHolderAndChildrenDoNotKeepIt) {
  TempDir dir;
  const auto file = dir / "writer.lock";
  auto holder = start_probe({"lock", test_support::text_of(file), "sleep", "60000"});
  ASSERT_TRUE(holder);
  ASSERT_EQ(test_support::line_text(holder->read_stdout_line()), "locked");
  ASSERT_TRUE(holder->kill().ok());
  holder->wait();
  auto held = take(file);
  ASSERT_TRUE(held);

  auto sleeper = start_probe({"sleep", "60000"});
  ASSERT_TRUE(sleeper);
  held.reset();
  auto next = start_probe({"lock", test_support::text_of(file)});
  ASSERT_TRUE(next);
  EXPECT_EQ(test_support::line_text(next->read_stdout_line()), "locked");
  EXPECT_EQ(next->wait().exit_code, 0);
  (void)sleeper->kill();
  sleeper->wait();
}

// Two holders in one process take turns as well.
TEST(FileLock, ThreadsOfOneProcessTakeTurns) {
  TempDir dir;
  const auto file = dir / "writer.lock";
  std::mutex mutex;
  std::vector<std::string> order;
  auto held = take(file);
  std::thread second([&] {
    auto lock = take(file);
    const std::lock_guard guard(mutex);
    order.push_back("second");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    const std::lock_guard guard(mutex);
    order.push_back("first");
  }
  held.reset();
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST(FileLock, AFileThatCannotBeMadeFailsWithTheSystemsText) {
  TempDir dir;
  const auto lock = platform::FileLock::acquire(dir / "missing" / "writer.lock");
  ASSERT_FALSE(lock.ok());
  EXPECT_FALSE(lock.error().empty());
}

}  // namespace
