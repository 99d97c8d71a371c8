// Files that git trusts without looking at them (marked assume-unchanged, or written while
// core.ignoreStat is set): an edit of one is invisible to "add -A", the status and git's own
// comparisons, yet the restore's write replaces it. The restore keeps such an edit among its
// copies before it writes, leaves the mark as the user set it, and its last look sees an edit
// made while it runs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

class RestoreTrustedEntries : public RepoTest {};

/// The tag that "ls-files -v" gives the file: lower case while git trusts it without looking.
std::string tag_of(const fs::path& folder, const std::string& file) {
  return git_text(folder, {"ls-files", "-v", "--", file}).substr(0, 1);
}

// config.ini holds a local edit that git does not see; the restore goes back to a point where
// the file holds what the index holds, or other text. The edit is kept in the copies, the file
// holds the point's text, and git trusts it as before.
TEST_F(RestoreTrustedEntries, AnEditThatGitDoesNotSeeIsKeptBeforeTheWrite) {
  const struct {
    const char* name;
    bool pending;       ///< other work pending, so there is an automatic save
    bool ignore_stat;   ///< trusted through core.ignoreStat rather than the user's mark
    bool point_differs; ///< the point holds other text for config.ini than the index
  } cases[] = {
      {"assume-unchanged, work pending", true, false, false},
      {"assume-unchanged, nothing else pending", false, false, false},
      {"assume-unchanged, the point holds other text", true, false, true},
      {"core.ignoreStat", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    init_repo(folder);
    write_file(folder / "a.txt", "1\n");
    write_file(folder / "config.ini", c.point_differs ? "key=point\n" : "key=shared\n");
    const std::string point = commit_all(folder, "point");
    write_file(folder / "config.ini", "key=shared\n");
    write_file(folder / "a.txt", "2\n");
    commit_all(folder, "two");
    if (c.ignore_stat) {
      // Under core.ignoreStat git trusts what it writes into the index from then on.
      git(folder, {"config", "core.ignoreStat", "true"});
      fs::last_write_time(folder / "config.ini", fs::last_write_time(folder / "config.ini") - std::chrono::hours(1));
      git(folder, {"update-index", "--", "config.ini"});
    } else {
      git(folder, {"update-index", "--assume-unchanged", "config.ini"});
    }
    ASSERT_EQ(tag_of(folder, "config.ini"), "h");
    write_file(folder / "config.ini", "key=my local secret\n");
    if (c.pending) write_file(folder / "a.txt", "pending\n");

    const auto reply = invoke_json("backup_restore", {{"path", folder.string()}, {"hash", point}});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["savedAuto"], c.pending);
    ASSERT_EQ(reply["keptIgnored"], core::Json{"config.ini"}) << reply.dump();
    EXPECT_EQ(read_file(fs::path(reply["keptIgnoredDir"].get<std::string>()) / "config.ini"), "key=my local secret\n");
    EXPECT_EQ(read_file(folder / "config.ini"), c.point_differs ? "key=point\n" : "key=shared\n");
    EXPECT_EQ(read_file(folder / "a.txt"), "1\n");
    EXPECT_EQ(tag_of(folder, "config.ini"), "h");
  }
}

// The write fails at the branch's last move: the way back puts the edit back in its place, the
// index holds what it held (the edit stays out of the next backup) and git trusts the file as
// before.
TEST_F(RestoreTrustedEntries, TheWayBackPutsTheEditBackAndKeepsTheMark) {
  write_file(repo_ / "a.txt", "1\n");
  write_file(repo_ / "config.ini", "key=point\n");
  const std::string point = commit_all(repo_, "point");
  write_file(repo_ / "config.ini", "key=shared\n");
  const std::string head = commit_all(repo_, "two");
  git(repo_, {"update-index", "--assume-unchanged", "config.ini"});
  write_file(repo_ / "config.ini", "key=my local secret\n");
  write_file(repo_ / "a.txt", "pending\n");

  const auto reply = invoke_with_git_acting_on(root_, "*update-ref -m 还原到*", "echo 'fatal: boom' >&2; exit 128",
                                               "backup_restore", {{"path", repo_.string()}, {"hash", point}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.text, "fatal: boom");
  EXPECT_EQ(read_file(repo_ / "config.ini"), "key=my local secret\n");
  EXPECT_EQ(read_file(repo_ / "a.txt"), "pending\n");
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(tag_of(repo_, "config.ini"), "h");
  EXPECT_EQ(git_text(repo_, {"diff", "--cached", "--name-only", "HEAD", "--", "config.ini"}), "");
}

// Another program edits the trusted file while the restore runs, before its last look: the
// restore refuses and the edit stays on disk.
TEST_F(RestoreTrustedEntries, TheLastLookSeesAnEditMadeMeanwhile) {
  write_file(repo_ / "a.txt", "1\n");
  write_file(repo_ / "config.ini", "key=shared\n");
  const std::string point = commit_all(repo_, "point");
  write_file(repo_ / "a.txt", "2\n");
  commit_all(repo_, "two");
  git(repo_, {"update-index", "--assume-unchanged", "config.ini"});
  write_file(repo_ / "a.txt", "pending\n");

  const auto reply = invoke_with_git_acting_on(root_, "*diff-files*", "printf 'key=meanwhile\\n' > config.ini; exec \"$GIT\" \"$@\"",
                                               "backup_restore", {{"path", repo_.string()}, {"hash", point}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.text, "还原已取消：还原期间文件 config.ini 被改动了，目录保持原样；请稍后再试");
  EXPECT_EQ(read_file(repo_ / "config.ini"), "key=meanwhile\n");
  EXPECT_EQ(read_file(repo_ / "a.txt"), "pending\n");
}

}  // namespace
