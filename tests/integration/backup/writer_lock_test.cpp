#include "backup/writer_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include "backup/commit.h"
#include "backup/restore.h"
#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

class WriterLock : public RepoTest {};

// A restore and a commit started together, round after round: whichever comes first, every new
// file ends in a commit on the branch (none only in the reflog or a ref the history never shows),
// and neither meets the other's index lock.
TEST_F(WriterLock, RestoreAndCommitStartedTogetherLoseNoChange) {
  write_file(repo_ / "base.txt", "base\n");
  commit_all(repo_, "base");
  constexpr int kRounds = 30;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(repo_ / ("round-" + std::to_string(round) + ".txt"),
               "change " + std::to_string(round) + "\n");
    std::latch start(2);
    core::Result<std::string> restored = core::fail("not run");
    core::Result<std::string> committed = core::fail("not run");
    std::thread restore([&] {
      start.arrive_and_wait();
      restored = backup::backup_restore_blocking(repo_.string(), "HEAD");
    });
    std::thread commit([&] {
      start.arrive_and_wait();
      committed = backup::backup_commit_blocking(repo_.string(), "round " + std::to_string(round));
    });
    restore.join();
    commit.join();
    EXPECT_TRUE(restored.ok()) << restored.error();
    EXPECT_TRUE(committed.ok()) << committed.error();
  }
  // A restore that came last left its revived file untracked; one more commit takes it in.
  ASSERT_TRUE(backup::backup_commit_blocking(repo_.string(), "last").ok());
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = "round-" + std::to_string(round) + ".txt";
    const auto stored = git(repo_, {"show", "main:" + name}, true);
    EXPECT_TRUE(stored.ok && stored.out == "change " + std::to_string(round) + "\n")
        << name << " is not on the branch";
  }
  EXPECT_EQ(git_text(repo_, {"status", "--porcelain"}), "");
}

// The key is the repository's top folder: a subfolder, a link to it and the folder itself name one
// repository; another repository, or a folder that is none yet, has a key of its own.
TEST_F(WriterLock, OneKeyPerRepositoryWhicheverFolderNamesIt) {
  fs::create_directories(repo_ / "sub" / "deeper");
  fs::create_directory_symlink(repo_, root_ / "link");
  const fs::path other = root_ / "other";
  init_repo(other);
  fs::create_directories(root_ / "plain");
  const std::string key = backup::repository_key(repo_.string());
  EXPECT_EQ(backup::repository_key((repo_ / "sub" / "deeper").string()), key);
  EXPECT_EQ(backup::repository_key((root_ / "link").string()), key);
  EXPECT_EQ(backup::repository_key(repo_.string() + "/"), key);
  EXPECT_NE(backup::repository_key(other.string()), key);
  EXPECT_NE(backup::repository_key((root_ / "plain").string()), key);
  EXPECT_EQ(backup::repository_key((root_ / "plain").string()),
            backup::repository_key((root_ / "plain/.").string()));
}

// While one command writes a repository, another writer of it waits; a reader does not.
TEST_F(WriterLock, ASecondWriterWaitsForTheFirstAndReadersDoNot) {
  write_file(repo_ / "a.txt", "1\n");
  commit_all(repo_, "one");
  write_file(repo_ / "a.txt", "2\n");
  std::optional<backup::WriterLock> held;
  held.emplace(repo_.string());
  std::latch started(1);
  core::Result<std::string> committed = core::fail("not run");
  std::thread commit([&] {
    started.count_down();
    committed = backup::backup_commit_blocking((repo_ / ".").string(), "waits");
  });
  started.wait();
  // A writer of another repository and a reader of this one go ahead meanwhile.
  const fs::path other = root_ / "other";
  init_repo(other);
  write_file(other / "b.txt", "b\n");
  EXPECT_TRUE(backup::backup_commit_blocking(other.string(), "other").ok());
  EXPECT_EQ(invoke_json("backup_pending", {{"path", repo_.string()}})["count"], 1);
  EXPECT_EQ(git_text(repo_, {"rev-list", "--count", "HEAD"}), "1");
  held.reset();
  commit.join();
  ASSERT_TRUE(committed.ok()) << committed.error();
  EXPECT_EQ(git_text(repo_, {"log", "-1", "--format=%s"}), "waits");
}

/// True while a process waits for the lock of the operating system on `file` (Linux lists the
/// waiters in /proc/locks after "->", with the file's inode).
bool someone_waits_for(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return false;
  const std::string needle = ":" + std::to_string(info.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Two processes on one repository: a commit that another process starts while a restore waits
// just before it writes the work tree waits for the restore (or fails); it never answers a commit
// that the restore then takes off the branch, and its new file stays in the folder.
TEST_F(WriterLock, ACommitOfAnotherProcessWaitsForARestore) {
  write_file(repo_ / "a.txt", "1\n");
  const std::string target = commit_all(repo_, "one");
  write_file(repo_ / "a.txt", "2\n");
  const fs::path paused = root_ / "restore-paused";
  const fs::path go_on = root_ / "restore-go-on";
  const std::string hold = ": > '" + paused.string() + "'; while [ ! -e '" + go_on.string() +
                           "' ]; do sleep 0.01; done; exec \"$GIT\" \"$@\"";
  Reply restored;
  std::thread restore([&] {
    restored = invoke_with_git_acting_on(root_, "*read-tree -u*", hold, "backup_restore",
                                         {{"path", repo_.string()}, {"hash", target}});
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(paused) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(paused)) << "the restore never reached its write of the work tree";

  write_file(repo_ / "late.txt", "late\n");
  Reply committed;
  std::atomic<bool> answered{false};
  std::thread commit([&] {
    committed = invoke("backup_commit", {{"path", repo_.string()}, {"message", "meanwhile"}});
    answered = true;
  });
  // The commit answers, or it is seen waiting on the repository's lock.
  while (!answered && !someone_waits_for(repo_ / ".git" / "pellmar-writer.lock") &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  write_file(go_on, "");
  restore.join();
  commit.join();

  EXPECT_TRUE(restored.ok()) << restored.text;
  if (committed.ok()) {
    const auto reply = core::Json::parse(committed.text);
    if (reply["committed"] == true) {
      const std::string hash = git_text(repo_, {"rev-parse", reply["hash"].get<std::string>()});
      EXPECT_TRUE(git(repo_, {"merge-base", "--is-ancestor", hash, "main"}, true).ok)
          << "answered committed:true for a commit that is not in the history";
    }
  }
  EXPECT_EQ(read_file(repo_ / "late.txt"), "late\n");
}

}  // namespace
