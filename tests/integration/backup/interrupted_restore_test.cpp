// A restore killed at any of its git runs, and the command after it: nothing the work tree held
// before the restore is missing once a later writer has run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

constexpr char kRecord[] = "pellmar-restore";

class InterruptedRestore : public RepoTest {};

/// The text of git's index lock left in the repository's own folder `git_dir`.
std::string lock_text(const fs::path& git_dir) {
  return "Git 锁文件已存在：" + (git_dir / "index.lock").string() +
         "（之前的某次 git 运行可能被中断了；请确认没有其他 Git 程序正在处理此目录后，删除该文件再重试）";
}

/// The log line of a writer that dropped the record of a restore that had not reset anything.
std::string dropped_line(const std::string& command, const fs::path& folder, const std::string& target) {
  return command + ": " + folder.string() + " dropped the record of an interrupted restore to " +
         git_text(folder, {"rev-parse", "--short", target}) + ": it had not reset anything";
}

/// A repository in `folder` with the backup point "one" (its full hash), a later backup that
/// adds between.txt, and pending work: a changed a.txt and the new files new.txt and dir/deep.txt.
std::string repository_with_work_since(const fs::path& folder) {
  init_repo(folder);
  write_file(folder / "a.txt", "1\n");
  write_file(folder / "kept.txt", "kept\n");
  const std::string target = commit_all(folder, "one");
  write_file(folder / "a.txt", "2\n");
  write_file(folder / "between.txt", "between\n");
  commit_all(folder, "two");
  write_file(folder / "a.txt", "3\n");
  write_file(folder / "new.txt", "new\n");
  write_file(folder / "dir" / "deep.txt", "deep\n");
  return target;
}

// A restore killed before each of its git runs in turn, then a commit or a restore (each every
// other time): every file is back, a file the backup point lacks with its own bytes, the record
// is gone and the log says that it was finished (or, for a kill before the reset, which removed
// nothing, that the record was dropped); a file written meanwhile in the place of a
// missing one is left as it is. Between the two, the pending list shows the work tree as the kill
// left it.
TEST_F(InterruptedRestore, ALaterWriterPutsBackEveryFileWhereverTheRestoreWasKilled) {
  bool finished_once = false;
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE("killed at git run " + std::to_string(kill_at));
    ASSERT_LT(kill_at, 60) << "the restore never ran to its end";
    const fs::path folder = root_ / ("ws" + std::to_string(kill_at));
    const std::string target = repository_with_work_since(folder);
    write_file(folder / "dir" / "\xe9t\xe9.txt", "latin-1\n");
    auto before = work_tree_files(folder);

    const core::Json args = {{"path", folder.string()}, {"hash", target}};
    const bool killed = invoke_killed_at_git_run(root_, kill_at, "backup_restore", args) >= kill_at;
    std::set<std::string> missing;
    for (const auto& [name, bytes] : before) {
      if (!fs::exists(folder / name)) missing.insert(name);
    }
    // Files are missing only while the record names them.
    const bool recorded = fs::exists(folder / ".git" / kRecord);
    EXPECT_TRUE(recorded || missing.empty());
    const auto pending = invoke("backup_pending", {{"path", folder.string()}});
    EXPECT_TRUE(pending.ok()) << pending.text;
    for (const auto& name : missing)
      EXPECT_FALSE(fs::exists(folder / name)) << name << " came back by reading";

    // A file written meanwhile where a missing one stood stays as it is now.
    if (missing.erase("new.txt") != 0) {
      write_file(folder / "new.txt", "written meanwhile\n");
      before["new.txt"] = "written meanwhile\n";
    }

    // The record is finished only after the reset; a restore killed before it had removed
    // nothing, and its record is dropped.
    const bool reset_done = git_text(folder, {"rev-parse", "HEAD"}) == target;
    const std::size_t log_before = shell_log_messages().size();
    const std::string later = kill_at % 2 == 0 ? "backup_commit" : "backup_restore";
    const auto reply =
        invoke(later, later == "backup_commit"
                          ? core::Json{{"path", folder.string()}, {"message", "after"}}
                          : args);
    EXPECT_TRUE(reply.ok()) << reply.text;

    const auto after = work_tree_files(folder);
    for (const auto& [name, bytes] : before) {
      const auto found = after.find(name);
      ASSERT_NE(found, after.end()) << name << " is missing after " << later;
      if (name != "a.txt" && name != "kept.txt") {
        EXPECT_EQ(found->second, bytes) << name;
      }
    }
    EXPECT_FALSE(fs::exists(folder / ".git" / kRecord));
    const auto log = shell_log_messages();
    const std::string finished = later + ": " + folder.string() +
                                 " finished an interrupted restore to " +
                                 git_text(folder, {"rev-parse", "--short", target}) +
                                 " (revived=" + std::to_string(missing.size()) + ")";
    const auto logged = [&](const std::string& line) {
      return std::find(log.begin() + static_cast<std::ptrdiff_t>(log_before), log.end(), line) != log.end();
    };
    EXPECT_EQ(logged(finished), recorded && reset_done);
    EXPECT_EQ(logged(dropped_line(later, folder, target)), recorded && !reset_done);
    finished_once = finished_once || !missing.empty();
    if (!killed) break;
  }
  EXPECT_TRUE(finished_once) << "no kill fell between the reset and the files' return";
}

// Git ends holding the index lock inside the restore's reset (after the work tree changed, before
// the branch moved, which git does last) or inside its first put-back, or a put-back finds the lock
// standing: the restore does not answer success with a file out; while the lock stands the next
// writers fail with its text and the record still names the files; once the lock is gone, the
// next writer brings every file back with its bytes.
TEST_F(InterruptedRestore, FilesKeptOutByALeftLockComeBackOnceTheLockIsGone) {
  const auto kill_reset = [](const fs::path& git_dir) {
    const std::string dir = "'" + git_dir.string() + "'";
    return "cp " + dir + "/index " + dir + "/index.kept && old=$(\"$GIT\" rev-parse HEAD) && "
           "\"$GIT\" \"$@\" >/dev/null && \"$GIT\" update-ref HEAD \"$old\" && "
           "mv " + dir + "/index.kept " + dir + "/index && : > " + dir + "/index.lock; "
           "kill -KILL \"$PPID\"; exit 1";
  };
  const auto kill_put_back = [](const fs::path& git_dir) {
    return ": > '" + (git_dir / "index.lock").string() + "'; kill -KILL \"$PPID\"; exit 1";
  };
  const auto lock_put_back = [](const fs::path& git_dir) {
    return ": > '" + (git_dir / "index.lock").string() + "'; exec \"$GIT\" \"$@\"";
  };
  const struct {
    const char* name;
    const char* pattern;
    std::function<std::string(const fs::path&)> action;
    bool restore_answers;
  } cases[] = {
      {"killed-in-reset", "*reset --hard*", kill_reset, false},
      {"killed-in-put-back", "*restore --source*", kill_put_back, false},
      {"put-back-on-lock", "*restore --source*", lock_put_back, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    const std::string target = repository_with_work_since(folder);
    const auto before = work_tree_files(folder);
    const fs::path git_dir = git_text(folder, {"rev-parse", "--absolute-git-dir"});
    const core::Json args = {{"path", folder.string()}, {"hash", target}};

    const auto restored = invoke_with_git_acting_on(root_, c.pattern, c.action(git_dir), "backup_restore", args);
    ASSERT_FALSE(restored.ok()) << restored.text;
    if (c.restore_answers) {
      const std::string saved = git_text(folder, {"for-each-ref", "--format=%(objectname:short)",
                                                  "refs/backup/before-restore/"});
      EXPECT_EQ(restored.text, "还原已完成，但有 3 个新文件未能放回工作区（" + lock_text(git_dir) +
                                   "）：它们保存在 " + saved + "，下次备份或还原时会自动放回");
    }
    ASSERT_TRUE(fs::exists(git_dir / "index.lock"));
    ASSERT_FALSE(fs::exists(folder / "new.txt"));

    for (const auto& [command, writer_args] :
         {std::pair{"backup_commit", core::Json{{"path", folder.string()}, {"message", "after"}}},
          std::pair{"backup_restore", args}}) {
      const auto refused = invoke(command, writer_args);
      EXPECT_FALSE(refused.ok()) << command;
      EXPECT_EQ(refused.text, lock_text(git_dir)) << command;
      EXPECT_TRUE(fs::exists(git_dir / kRecord)) << command;
    }

    fs::remove(git_dir / "index.lock");
    const auto committed = invoke("backup_commit", {{"path", folder.string()}, {"message", "after"}});
    EXPECT_TRUE(committed.ok()) << committed.text;
    const auto after = work_tree_files(folder);
    for (const auto& [name, bytes] : before) {
      const auto found = after.find(name);
      ASSERT_NE(found, after.end()) << name << " is missing";
      if (name != "a.txt" && name != "kept.txt") {
        EXPECT_EQ(found->second, bytes) << name;
      }
    }
    EXPECT_FALSE(fs::exists(git_dir / kRecord));
    const auto log = shell_log_messages();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "backup_commit: " + folder.string() + " finished an interrupted restore to " +
                            git_text(folder, {"rev-parse", "--short", target}) + " (revived=3)"),
              log.end());
  }
}

// A restore whose reset never happened, because git refused it or because the restore was killed
// just before it, removed nothing: a new file that the user deletes afterwards stays deleted, and
// the next commit does not take it in.
TEST_F(InterruptedRestore, AfterAResetThatDidNotHappenADeletedFileStaysDeleted) {
  const struct {
    const char* name;
    bool reset_refused;
  } cases[] = {{"reset-refused", true}, {"killed-before-reset", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    const std::string target = repository_with_work_since(folder);
    write_file(folder / "secret.env", "token\n");
    const fs::path git_dir = git_text(folder, {"rev-parse", "--absolute-git-dir"});
    const std::string lock = (git_dir / "index.lock").string();
    const auto restored = invoke_with_git_acting_on(
        root_, "*reset --hard*",
        c.reset_refused ? ": > '" + lock + "'; exec \"$GIT\" \"$@\"" : "kill -KILL \"$PPID\"; exit 1",
        "backup_restore", {{"path", folder.string()}, {"hash", target}});
    ASSERT_FALSE(restored.ok());
    if (c.reset_refused) {
      EXPECT_EQ(restored.text, lock_text(git_dir));
      EXPECT_FALSE(fs::exists(git_dir / kRecord)) << "kept after the reset failed";
      fs::remove(lock);
    }
    ASSERT_TRUE(fs::exists(folder / "secret.env"));
    fs::remove(folder / "secret.env");

    const std::size_t log_before = shell_log_messages().size();
    const auto committed = invoke_json("backup_commit", {{"path", folder.string()}, {"message", "after"}});
    EXPECT_EQ(committed["committed"], true);
    EXPECT_FALSE(fs::exists(folder / "secret.env"));
    EXPECT_EQ(git(folder, {"cat-file", "-e", "HEAD:secret.env"}, true).ok, false) << "committed again";
    EXPECT_EQ(read_file(folder / "new.txt"), "new\n");
    EXPECT_FALSE(fs::exists(git_dir / kRecord));
    const auto log = shell_log_messages();
    const bool dropped = std::find(log.begin() + static_cast<std::ptrdiff_t>(log_before), log.end(),
                                   dropped_line("backup_commit", folder, target)) != log.end();
    EXPECT_EQ(dropped, !c.reset_refused);
  }
}

// A restore that is not interrupted leaves no record behind.
TEST_F(InterruptedRestore, ARestoreThatRunsToItsEndLeavesNoRecord) {
  write_file(repo_ / "a.txt", "1\n");
  const std::string target = commit_all(repo_, "one");
  write_file(repo_ / "new.txt", "new\n");
  EXPECT_EQ(invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", target}})["revived"],
            core::Json{"new.txt"});
  EXPECT_FALSE(fs::exists(repo_ / ".git" / kRecord));
}

}  // namespace
