// The GitHub sync as a writer of the backup repository: it takes the one-writer lock, and after
// an interrupted restore it backs up what the folder holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <latch>
#include <thread>

#include "backup/restore.h"
#include "github/sync.h"
#include "integration/github/github_world.h"

namespace {
using namespace github_test;
using test_support::git;
using test_support::git_text;

class SyncWriter : public GithubWorld {};

shell::CommandReply sync_command(const std::filesystem::path& ws) {
  return github::backup_github_sync_command(
      shell::CommandArgs("backup_github_sync", core::Json{{"path", ws.string()}}),
      shell::CommandContext{});
}

// A restore and a sync started together, round after round: every new file ends in a commit on
// the branch and on GitHub, and every sync's push is accepted.
TEST_F(SyncWriter, RestoreAndSyncStartedTogetherLoseNoChange) {
  bare("tester/proj", true);
  const auto ws = workspace("proj");
  git(ws, {"remote", "add", "origin", "https://github.com/tester/proj.git"});
  sign_in();
  const auto sync = [&] { return sync_command(ws); };
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    test_support::write_file(ws / ("round-" + std::to_string(round) + ".txt"),
                             "change " + std::to_string(round) + "\n");
    std::latch start(2);
    core::Result<std::string> restored = core::fail("not run");
    shell::CommandReply synced = shell::CommandReply::error("not run");
    std::thread restore([&] {
      start.arrive_and_wait();
      restored = backup::backup_restore_blocking(ws.string(), "HEAD");
    });
    std::thread syncing([&] {
      start.arrive_and_wait();
      synced = sync();
    });
    restore.join();
    syncing.join();
    EXPECT_TRUE(restored.ok()) << restored.error();
    EXPECT_FALSE(synced.is_error()) << synced.text;
  }
  // A restore that came last left its revived file untracked; one more sync takes it in.
  ASSERT_FALSE(sync().is_error());
  const std::string remote = bare("tester/proj").string();
  EXPECT_EQ(git_text(root_.path(), {"--git-dir", remote, "rev-parse", "main"}),
            git_text(ws, {"rev-parse", "main"}));
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = "round-" + std::to_string(round) + ".txt";
    const auto stored = git(ws, {"show", "main:" + name}, true);
    EXPECT_TRUE(stored.ok && stored.out == "change " + std::to_string(round) + "\n")
        << name << " is not on the branch";
  }
}

// A restore killed just before it writes the work tree, when the branch and the index already
// name the backup point, then a sync: it backs up and pushes the folder as it stands, the new
// file and the changed one.
TEST_F(SyncWriter, ASyncAfterAnInterruptedRestorePushesTheFolderAsItStands) {
  bare("tester/proj", true);
  sign_in();
  const auto ws = workspace("proj");
  const std::string target = git_text(ws, {"rev-parse", "HEAD"});
  test_support::write_file(ws / "new.txt", "new\n");
  test_support::write_file(ws / "readme.md", "changed\n");
  const core::Json args = {{"path", ws.string()}, {"hash", target}};
  const auto restored = test_support::invoke_with_git_acting_on(
      root_, "*read-tree -u*", test_support::kill_driver_action("KILL"), "backup_restore", args);
  ASSERT_FALSE(restored.ok());

  git(ws, {"remote", "add", "origin", "https://github.com/tester/proj.git"});
  const auto synced = sync_command(ws);
  ASSERT_FALSE(synced.is_error()) << synced.text;
  const std::string remote = bare("tester/proj").string();
  EXPECT_EQ(git_text(root_.path(), {"--git-dir", remote, "show", "main:new.txt"}), "new");
  EXPECT_EQ(git_text(root_.path(), {"--git-dir", remote, "show", "main:readme.md"}), "changed");
}

}  // namespace
