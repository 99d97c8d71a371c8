// Files that git trusts without looking at them (marked assume-unchanged, or written while
// core.ignoreStat is set): an edit of one is invisible to "add -A", the status and git's own
// comparisons, yet the restore's write replaces it. The restore keeps such an edit among its
// copies before it writes, leaves the mark as the user set it, and its last look sees an edit
// made while it runs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
  EXPECT_EQ(reply.text, "fatal: boom（还原未完成，目录保持原样）");
  EXPECT_EQ(read_file(repo_ / "config.ini"), "key=my local secret\n");
  EXPECT_EQ(read_file(repo_ / "a.txt"), "pending\n");
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(tag_of(repo_, "config.ini"), "h");
  EXPECT_EQ(git_text(repo_, {"diff", "--cached", "--name-only", "HEAD", "--", "config.ini"}), "");
  // The work is back in the folder: the failed restore leaves no automatic save in the history.
  EXPECT_EQ(git_text(repo_, {"for-each-ref", "refs/backup/"}), "");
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

enum class Hidden { AssumeUnchanged, IgnoreStat, SkipWorktree };
enum class Since { Touched, Edited };
enum class AtPoint { Other, Lacking };

struct HiddenCase {
  Hidden hidden;
  Since since;
  AtPoint at_point;
  bool pending;
  std::string name() const {
    const char* kinds[] = {"assume-unchanged", "core.ignoreStat", "skip-worktree"};
    return std::string(kinds[static_cast<int>(hidden)]) + (since == Since::Touched ? ", touched" : ", edited") +
           (at_point == AtPoint::Other ? ", the point holds other text" : ", the point lacks it") +
           (pending ? ", work pending" : ", nothing else pending");
  }
};

constexpr const char* kSecret = "TOKEN=ghp_REALSECRET\n";

/// The commits of the repository at `folder` (any ref, the restore's own included) whose changes
/// hold the secret: none, or the secret reached git's history.
std::string commits_with_secret(const fs::path& folder) {
  return git(folder, {"log", "--all", "--format=%h %s", "-G", "ghp_REALSECRET"}).out;
}

// local.env holds a placeholder that git is told not to look at (assume-unchanged, written while
// core.ignoreStat is set, or skip-worktree), only touched or with the real token written into it;
// the point holds other text for it or lacks it. Each restore succeeds: a touched file holds
// nothing to keep, an edit is kept aside and never listed as revived, the file holds the point's
// text (or is gone with the point), the mark or bit stays where the point has the file, and the
// token never reaches the pending list or a backup.
TEST_F(RestoreTrustedEntries, TrustedAndSkippedEntriesNeverBlockARestore) {
  std::vector<HiddenCase> cases;
  for (const auto hidden : {Hidden::AssumeUnchanged, Hidden::IgnoreStat, Hidden::SkipWorktree}) {
    for (const auto since : {Since::Touched, Since::Edited}) {
      for (const auto at_point : {AtPoint::Other, AtPoint::Lacking}) {
        for (const bool pending : {true, false}) cases.push_back({hidden, since, at_point, pending});
      }
    }
  }
  side_by_side(cases.size(), [&](std::size_t at) {
    const HiddenCase& c = cases[at];
    SCOPED_TRACE(c.name());
    const fs::path folder = root_ / ("ws" + std::to_string(at));
    init_repo(folder);
    write_file(folder / "a.txt", "1\n");
    if (c.at_point == AtPoint::Other) write_file(folder / "local.env", "TOKEN=at the point\n");
    const std::string point = commit_all(folder, "point");
    write_file(folder / "local.env", "TOKEN=placeholder\n");
    write_file(folder / "a.txt", "2\n");
    commit_all(folder, "two");
    const auto age = [&] {
      fs::last_write_time(folder / "local.env", fs::last_write_time(folder / "local.env") - std::chrono::hours(2));
    };
    switch (c.hidden) {
      case Hidden::AssumeUnchanged: git(folder, {"update-index", "--assume-unchanged", "local.env"}); break;
      case Hidden::IgnoreStat:
        git(folder, {"config", "core.ignoreStat", "true"});
        age();
        git(folder, {"update-index", "--", "local.env"});
        break;
      case Hidden::SkipWorktree: git(folder, {"update-index", "--skip-worktree", "local.env"}); break;
    }
    const std::string tag = c.hidden == Hidden::SkipWorktree ? "S" : "h";
    ASSERT_EQ(tag_of(folder, "local.env"), tag);
    if (c.since == Since::Edited) write_file(folder / "local.env", kSecret);
    else fs::last_write_time(folder / "local.env", fs::last_write_time(folder / "local.env") + std::chrono::hours(1));
    if (c.pending) {
      write_file(folder / "a.txt", "pending\n");
      write_file(folder / "new.txt", "new\n");
    }

    const auto reply = invoke_json("backup_restore", {{"path", folder.string()}, {"hash", point}});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["savedAuto"], c.pending);
    EXPECT_EQ(read_file(folder / "a.txt"), "1\n");
    if (c.since == Since::Edited) {
      ASSERT_EQ(reply.value("keptIgnored", core::Json::array()), core::Json{"local.env"}) << reply.dump();
      EXPECT_EQ(read_file(fs::path(reply["keptIgnoredDir"].get<std::string>()) / "local.env"), kSecret);
    } else {
      EXPECT_FALSE(reply.contains("keptIgnored")) << reply.dump();
    }
    // A file the point lacks stays, untracked, only when it held what the backups hold.
    const bool stays_untracked = c.at_point == AtPoint::Lacking && c.pending && c.since == Since::Touched;
    core::Json revived = c.pending ? core::Json{"new.txt"} : core::Json::array();
    if (stays_untracked) revived = core::Json{"local.env", "new.txt"};
    EXPECT_EQ(reply["revived"], revived) << reply.dump();
    if (c.at_point == AtPoint::Other) {
      EXPECT_EQ(read_file(folder / "local.env"), "TOKEN=at the point\n");
      EXPECT_EQ(tag_of(folder, "local.env"), tag);
    } else {
      EXPECT_EQ(read_file(folder / "local.env"), stays_untracked ? std::optional<std::string>("TOKEN=placeholder\n")
                                                                 : std::nullopt);
    }
    const auto pending = invoke("backup_pending", {{"path", folder.string()}});
    EXPECT_EQ(pending.text.find("local.env") != std::string::npos, stays_untracked) << pending.text;
    invoke("backup_commit", {{"path", folder.string()}, {"message", "after"}});
    EXPECT_EQ(commits_with_secret(folder), "");
  });
}

// The mark is set again before the new index takes the old one's place: when that fails
// (another git holds the index), the restore fails, the way back puts the edit back under its
// mark, and the copy goes once the edit is back.
TEST_F(RestoreTrustedEntries, AMarkThatCannotBeSetAgainFailsTheRestore) {
  write_file(repo_ / "a.txt", "1\n");
  write_file(repo_ / "local.env", "TOKEN=at the point\n");
  const std::string point = commit_all(repo_, "point");
  write_file(repo_ / "local.env", "TOKEN=placeholder\n");
  const std::string head = commit_all(repo_, "two");
  git(repo_, {"update-index", "--assume-unchanged", "local.env"});
  write_file(repo_ / "local.env", kSecret);
  write_file(repo_ / "a.txt", "pending\n");

  const auto reply = invoke_with_git_acting_on(root_, "*update-index --assume-unchanged*",
                                               "echo 'fatal: Unable to create index.lock' >&2; exit 128",
                                               "backup_restore", {{"path", repo_.string()}, {"hash", point}});
  ASSERT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.text, "fatal: Unable to create index.lock（还原未完成，目录保持原样）");
  EXPECT_TRUE(!fs::exists(repo_ / ".git" / "pellmar-kept") || fs::is_empty(repo_ / ".git" / "pellmar-kept"));
  EXPECT_EQ(read_file(repo_ / "local.env"), kSecret);
  EXPECT_EQ(tag_of(repo_, "local.env"), "h");
  EXPECT_EQ(read_file(repo_ / "a.txt"), "pending\n");
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), head);
  invoke("backup_commit", {{"path", repo_.string()}, {"message", "after"}});
  EXPECT_EQ(commits_with_secret(repo_), "");
}

// In a linked work tree the copies lie in the repository's main folder: removing the work tree
// with git leaves them.
TEST_F(RestoreTrustedEntries, ALinkedWorkTreesCopiesOutliveIt) {
  write_file(repo_ / "local.env", "TOKEN=at the point\n");
  const std::string point = commit_all(repo_, "point");
  write_file(repo_ / "local.env", "TOKEN=placeholder\n");
  commit_all(repo_, "two");
  const fs::path linked = root_ / "linked";
  git(repo_, {"worktree", "add", "-q", "--detach", linked.string()});
  git(linked, {"update-index", "--assume-unchanged", "local.env"});
  write_file(linked / "local.env", kSecret);

  const auto reply = invoke_json("backup_restore", {{"path", linked.string()}, {"hash", point}});
  ASSERT_TRUE(reply.is_object());
  const fs::path copy = fs::path(reply["keptIgnoredDir"].get<std::string>()) / "local.env";
  EXPECT_EQ(copy.parent_path().parent_path(), fs::canonical(repo_ / ".git" / "pellmar-kept"));
  git(repo_, {"worktree", "remove", "--force", linked.string()});
  EXPECT_EQ(read_file(copy), kSecret);
}

// Under core.ignoreStat every name is looked at by the restore itself, one a line for git: names
// that a line cannot hold as they are (a line break, a quote at the start, a carriage return at
// the end, a backslash) still name their files, which hold no edit and are not copied; an edit
// in one of them is.
TEST_F(RestoreTrustedEntries, EveryNameIsLookedAtAsItIs) {
  const std::vector<std::string> names = {"line\nbreak.txt", "\"quoted.txt", "cr.txt\r", "back\\slash.txt"};
  git(repo_, {"config", "core.ignoreStat", "true"});
  for (const auto& name : names) write_file(repo_ / name, "at the point\n");
  const std::string point = commit_all(repo_, "point");
  for (const auto& name : names) write_file(repo_ / name, "changed\n");
  git(repo_, {"update-index", "--no-assume-unchanged", "--", names[0], names[1], names[2], names[3]});
  git(repo_, {"update-index", "--", names[0], names[1], names[2], names[3]});
  git(repo_, {"commit", "-q", "-m", "two"});
  write_file(repo_ / names[3], "my local edit\n");
  write_file(repo_ / "new.txt", "new\n");

  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", point}});
  ASSERT_TRUE(reply.is_object());
  EXPECT_EQ(reply["keptHidden"], core::Json{names[3]}) << reply.dump();
  for (const auto& name : names) EXPECT_EQ(read_file(repo_ / name), "at the point\n") << name;
}

}  // namespace
