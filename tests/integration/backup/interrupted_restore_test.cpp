// A restore killed at any of its git runs, and the command after it: nothing the work tree held
// before the restore is missing once a later writer has run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

constexpr char kRecord[] = "pellmar-restore";

class InterruptedRestore : public RepoTest {};

// A restore killed before each of its git runs in turn, then a commit or a restore (each every
// other time): every file is back, a file the backup point lacks with its own bytes, the record
// is gone and the log says that it was finished; a file written meanwhile in the place of a
// missing one is left as it is. Between the two, the pending list shows the work tree as the kill
// left it.
TEST_F(InterruptedRestore, ALaterWriterPutsBackEveryFileWhereverTheRestoreWasKilled) {
  bool finished_once = false;
  for (int kill_at = 1;; ++kill_at) {
    SCOPED_TRACE("killed at git run " + std::to_string(kill_at));
    ASSERT_LT(kill_at, 60) << "the restore never ran to its end";
    const fs::path folder = root_ / ("ws" + std::to_string(kill_at));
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
    const bool logged = std::find(log.begin() + static_cast<std::ptrdiff_t>(log_before), log.end(),
                                  finished) != log.end();
    EXPECT_EQ(logged, recorded);
    finished_once = finished_once || !missing.empty();
    if (!killed) break;
  }
  EXPECT_TRUE(finished_once) << "no kill fell between the reset and the files' return";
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
