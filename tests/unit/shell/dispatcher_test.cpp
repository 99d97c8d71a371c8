/*
 * Checks that a Dispatcher runs named commands on worker threads, answers the calls it accepts and
 * keeps its pool within its limits. The tests build one from a table of names and functions, then
 * either block in dispatch_and_wait or call dispatch and gather the answers through a responder. A
 * Gate holds commands back until a test has reached a chosen point, which makes the overlap of
 * calls certain instead of a matter of timing. After the last test a global environment waits for
 * the worker threads to end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/dispatcher.h"
#include "support/test_support.h"

namespace {

using namespace std::chrono_literals;
using shell::CommandArgs;
using shell::CommandContext;
using shell::CommandReply;
using shell::Dispatcher;

// A gate that commands wait at; a wait that runs out reports false instead of hanging the test.
class Gate {
 public:
  // The flag changes under the lock that waiters hold while they test it, so none can miss the
  // change between its test and its sleep. The gate has no way to close again.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void arrive() {
    std::lock_guard lock(mutex_);
    ++arrived_;
    changed_.notify_all();
  }
  bool wait_open() {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first sleep as well, so a gate that is already open lets
    // the caller through at once, and a spurious wake-up just waits on.
    return changed_.wait_for(lock, 30s, [&] { return open_; });
  }
  bool wait_arrived(int count) {
    std::unique_lock lock(mutex_);
    // The count only grows, so a caller that comes late, after more than count arrivals, still
    // passes.
    return changed_.wait_for(lock, 30s, [&] { return arrived_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrived_ = 0;
};

// Collects replies from worker threads.
class Replies {
 public:
  // The returned function keeps a pointer to this object, so the object must outlive the last
  // reply. Workers may call it at the same time, hence the lock around the vector.
  shell::CommandResponder responder() {
    return [this](CommandReply reply) {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
      changed_.notify_all();
    };
  }
  bool wait_for_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return replies_.size() >= count; });
  }
  // Returns a copy, so the caller can walk through the replies without holding the lock.
  std::vector<CommandReply> all() {
    std::lock_guard lock(mutex_);
    return replies_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CommandReply> replies_;
};

// Joins the command's name and the path, so one reply shows that both arrived: backup_init with /w
// gives backup_init:/w. A path that cannot be read becomes an error reply.
CommandReply echo(const CommandArgs& args, const CommandContext&) {
  auto path = args.text("path");
  if (!path.ok()) return CommandReply::error(path.error());
  return CommandReply::make_text(args.command() + ":" + path.value());
}

// The pool's workers are detached and end on their own once their dispatcher is gone; the test
// process exits only after they have ended. Under wine, a process that exited while a worker was
// still ending was seen to crash after every test had passed.
class WorkersEndBeforeExit : public ::testing::Environment {
 public:
  void SetUp() override {
    // A runtime may start a thread of its own with the process's first other thread (the
    // thread sanitizer does): that one comes and goes before the count is taken.
    std::thread([] {}).join();
    threads_at_start_ = test_support::own_thread_count();
  }
  void TearDown() override {
    // The wait is bounded: a thread that does not end delays the exit by about 10 seconds but
    // fails no test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (test_support::own_thread_count() > threads_at_start_ && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  std::size_t threads_at_start_ = 0;
};
// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the object and deletes it.
[[maybe_unused]] ::testing::Environment* const workers_end_before_exit =
    ::testing::AddGlobalTestEnvironment(new WorkersEndBeforeExit);

TEST(DispatcherTest, UnknownNamesReturnFalseAndNeverReply) {
  std::atomic<int> runs{0};
  Dispatcher dispatcher({{"backup_init", [&](const CommandArgs&, const CommandContext&) {
                            ++runs;
                            return CommandReply::nothing();
                          }}});
  std::atomic<int> replies{0};
  for (const char* name : {"Backup_init", "backup_init ", " backup_init", "backup_ini", "backup_init_x", ""}) {
    EXPECT_FALSE(dispatcher.dispatch(name, core::Json::object(), {}, [&](CommandReply) { ++replies; })) << name;
  }
  EXPECT_EQ(shell::command_not_found_text("Backup_init"), "Command Backup_init not found");
  // One call under the exact name shows that the command itself works, so the single run counted
  // below comes from here and not from the refused names.
  auto served = shell::dispatch_and_wait(dispatcher, "backup_init", core::Json::object(), {});
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(replies.load(), 0);
  EXPECT_FALSE(shell::dispatch_and_wait(dispatcher, "BACKUP_INIT", core::Json::object(), {}).has_value());
}

TEST(DispatcherTest, PassesNameAndPayloadAndRepliesEachKind) {
  Dispatcher dispatcher({
      {"backup_init", echo},
      {"open_url", [](const CommandArgs&, const CommandContext&) { return CommandReply::nothing(); }},
  });
  auto text = shell::dispatch_and_wait(dispatcher, "backup_init", core::Json{{"path", "/w"}, {"other", 1}}, {});
  ASSERT_TRUE(text);
  EXPECT_EQ(text->kind, CommandReply::Kind::Text);
  EXPECT_EQ(text->text, "backup_init:/w");

  // No payload value stands for a bytes payload, so echo fails to read its path and replies with
  // the reader's error text.
  auto bytes = shell::dispatch_and_wait(dispatcher, "backup_init", std::nullopt, {});
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->kind, CommandReply::Kind::Error);
  EXPECT_EQ(bytes->text,
            "invalid args `path` for command `backup_init`: command backup_init expected a value for key path but "
            "the IPC call used a bytes payload");

  auto nothing = shell::dispatch_and_wait(dispatcher, "open_url", core::Json::object(), {});
  ASSERT_TRUE(nothing);
  EXPECT_EQ(nothing->kind, CommandReply::Kind::Nothing);
}

TEST(DispatcherTest, ThrowingCommandRepliesTheFixedError) {
  // The second command throws an int, which a handler for std::exception alone would not catch.
  Dispatcher dispatcher({
      {"boom", [](const CommandArgs&, const CommandContext&) -> CommandReply { throw std::runtime_error("x"); }},
      {"boom_int", [](const CommandArgs&, const CommandContext&) -> CommandReply { throw 7; }},
      {"backup_init", echo},
  });
  for (const char* name : {"boom", "boom_int"}) {
    auto reply = shell::dispatch_and_wait(dispatcher, name, core::Json::object(), {});
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->kind, CommandReply::Kind::Error);
    EXPECT_EQ(reply->text, "命令执行异常中止");
  }
  // The worker that caught the exception still serves later calls.
  auto after = shell::dispatch_and_wait(dispatcher, "backup_init", core::Json{{"path", "p"}}, {});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->text, "backup_init:p");
}

TEST(DispatcherTest, TwoHundredBlockingCallsRunAtTheSameTime) {
  constexpr int kCalls = 200;
  Gate all_started;
  Dispatcher dispatcher({{"backup_commit", [&](const CommandArgs& args, const CommandContext&) {
                            all_started.arrive();
                            // Every call waits until all of them have started: only a pool that
                            // runs 200 jobs at once lets any of them finish.
                            if (!all_started.wait_arrived(kCalls)) return CommandReply::error("not concurrent");
                            std::this_thread::sleep_for(20ms);
                            return CommandReply::make_text(args.text("path").value());
                          }}});
  Replies replies;
  for (int i = 0; i < kCalls; ++i) {
    // The path carries the call's number, because replies can arrive in any order; the numbers are
    // ticked off in seen afterwards.
    ASSERT_TRUE(dispatcher.dispatch("backup_commit", core::Json{{"path", std::to_string(i)}}, {}, replies.responder()));
  }
  ASSERT_TRUE(replies.wait_for_count(kCalls));
  std::vector<bool> seen(kCalls, false);
  for (const auto& reply : replies.all()) {
    ASSERT_EQ(reply.kind, CommandReply::Kind::Text) << reply.text;
    seen[std::stoi(reply.text)] = true;
  }
  for (int i = 0; i < kCalls; ++i) EXPECT_TRUE(seen[i]) << i;
}

TEST(DispatcherTest, SlowCallDoesNotDelayFastOne) {
  Gate fast_done;
  Dispatcher dispatcher({
      {"slow", [&](const CommandArgs&, const CommandContext&) {
         // If calls ran one at a time, the fast one would queue behind this one, the wait would
         // run out after 30 seconds and the error would be the reply.
         return fast_done.wait_open() ? CommandReply::make_text("slow") : CommandReply::error("fast never ran");
       }},
      {"fast", [](const CommandArgs&, const CommandContext&) { return CommandReply::make_text("fast"); }},
  });
  std::promise<CommandReply> slow_reply;
  ASSERT_TRUE(dispatcher.dispatch("slow", core::Json::object(), {},
                                  [&](CommandReply reply) { slow_reply.set_value(std::move(reply)); }));
  auto fast = shell::dispatch_and_wait(dispatcher, "fast", core::Json::object(), {});
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->text, "fast");
  fast_done.open();
  EXPECT_EQ(slow_reply.get_future().get().text, "slow");
}

TEST(DispatcherTest, PoolStaysWithinItsCapAndIdleWorkersRetire) {
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  Dispatcher dispatcher({{"work", [&](const CommandArgs&, const CommandContext&) {
                            const int now = ++running;
                            int seen = most.load();
                            // Raises the maximum without a lock. A failed exchange loads the
                            // current maximum into seen, so the loop ends once now is stored or
                            // another worker has stored a value at least as high.
                            while (now > seen && !most.compare_exchange_weak(seen, now)) {
                            }
                            std::this_thread::sleep_for(5ms);
                            --running;
                            return CommandReply::nothing();
                          }}},
                        shell::DispatcherLimits{3, 50ms});
  Replies replies;
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(dispatcher.dispatch("work", core::Json::object(), {}, replies.responder()));
  ASSERT_TRUE(replies.wait_for_count(30));
  EXPECT_LE(most.load(), 3);
  EXPECT_LE(dispatcher.thread_count(), 3u);
  // Workers may idle for 50ms here, so the count should reach 0 well within these 20 seconds;
  // polling avoids relying on an exact moment.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (dispatcher.thread_count() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(dispatcher.thread_count(), 0u);
  // A retired pool grows again for the next call.
  EXPECT_TRUE(shell::dispatch_and_wait(dispatcher, "work", core::Json::object(), {}).has_value());
}

TEST(DispatcherTest, CallsStillQueuedWhenTheDispatcherGoesAwayAreAnswered) {
  // Declared outside the inner block because a running command can still wait at the gate after
  // the dispatcher is gone.
  Gate release;
  Replies replies;
  {
    Dispatcher dispatcher({{"wait", [&](const CommandArgs&, const CommandContext&) {
                              release.wait_open();
                              return CommandReply::nothing();
                            }}},
                          shell::DispatcherLimits{1, 10s});
    // The limit is one worker, and a call that runs is held at the gate, so at least two of the
    // three are still queued when the block ends.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(dispatcher.dispatch("wait", core::Json::object(), {}, replies.responder()));
  }
  // Opened only after the destructor has returned. A destructor that waited for the running
  // command would be held up until the gate's 30 seconds ran out.
  release.open();
  // Counts the replies alone, since a queued call may be answered differently from one that ran.
  EXPECT_TRUE(replies.wait_for_count(3));
}

}  // namespace
