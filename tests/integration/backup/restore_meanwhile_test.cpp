// Another program writes in the workspace while a restore runs (the agent at work), or the
// user's own git commits: whatever the restore then writes over was kept first, or it refuses
// and leaves the folder as it found it; a commit made meanwhile stays on the branch.

#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <functional>
#include <ostream>
#include <string>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

/// One way of writing while a restore runs: the repository it starts from, its backup point,
/// and the shell text that writes `{text}` into the folder.
struct WriteMeanwhile {
  const char* name;
  std::function<std::string(const fs::path&)> make;  ///< builds the repository, answers the point
  std::string write;                                 ///< a shell command, "%s" standing for the text
};

void PrintTo(const WriteMeanwhile& write, std::ostream* out) { *out << write.name; }

std::string with_text(const std::string& command, const std::string& text) {
  std::string line = command;
  line.replace(line.find("%s"), 2, text);
  return line;
}

const WriteMeanwhile kWritesMeanwhile[] = {
    {"an edit in a folder where the point has a file",
     [](const fs::path& folder) {
       init_repo(folder);
       write_file(folder / "a.txt", "1\n");
       write_file(folder / "d", "d at the point\n");
       const std::string point = commit_all(folder, "one");
       fs::remove(folder / "d");
       write_file(folder / "d" / "f.txt", "f at two\n");
       commit_all(folder, "two");
       write_file(folder / "a.txt", "a pending\n");
       return point;
     },
     "printf '%s' > d/f.txt"},
    {"a new file where the point has one, nothing pending",
     [](const fs::path& folder) {
       init_repo(folder);
       write_file(folder / "a.txt", "1\n");
       write_file(folder / "p.txt", "p at the point\n");
       const std::string point = commit_all(folder, "one");
       fs::remove(folder / "p.txt");
       commit_all(folder, "two");
       return point;
     },
     "printf '%s' > p.txt"},
    {"a file that the save and the point hold alike",
     [](const fs::path& folder) {
       init_repo(folder);
       write_file(folder / "a.txt", "1\n");
       write_file(folder / "same.txt", "same everywhere\n");
       const std::string point = commit_all(folder, "one");
       write_file(folder / "a.txt", "a pending\n");
       return point;
     },
     "printf '%s' > same.txt"},
    {"an ignored file copied first",
     [](const fs::path& folder) {
       init_repo(folder);
       write_file(folder / ".gitignore", "*.log\n");
       write_file(folder / "a.txt", "1\n");
       write_file(folder / "x.log", "log at the point\n");
       git(folder, {"add", "-f", "x.log"});
       const std::string point = commit_all(folder, "one");
       git(folder, {"rm", "-q", "--cached", "x.log"});
       commit_all(folder, "two");
       write_file(folder / "x.log", "log of mine\n");
       write_file(folder / "a.txt", "a pending\n");
       return point;
     },
     "printf '%s' > x.log"},
    {"an ignored file copied first, in a folder where the point has a file",
     [](const fs::path& folder) {
       init_repo(folder);
       write_file(folder / ".gitignore", "*.log\n");
       write_file(folder / "a.txt", "1\n");
       write_file(folder / "x", "x at the point\n");
       const std::string point = commit_all(folder, "one");
       fs::remove(folder / "x");
       write_file(folder / "x" / "t.txt", "t at two\n");
       commit_all(folder, "two");
       write_file(folder / "x" / "debug.log", "debug of mine\n");
       write_file(folder / "a.txt", "a pending\n");
       return point;
     },
     "printf '%s' > x/debug.log"},
};
class RestoreMeanwhile : public RepoTest {};
class WrittenMeanwhile : public RepoTest, public ::testing::WithParamInterface<WriteMeanwhile> {};

// The write comes before each of the restore's git runs in turn but the write of the work tree
// itself and the comparisons of file contents (what is written once the last look has listed
// the files, or while git writes, is past noticing): afterwards its text is on disk, in a commit
// of the history or of the restore's refs, or in the copies made first.
TEST_P(WrittenMeanwhile, AWriteBeforeAnyGitRunIsKept) {
  const auto& c = GetParam();
  const fs::path model = root_ / "model";
  const std::string point = c.make(model);
  // The write before git run `at` (none at 0): the number of git runs the restore began.
  const auto restore_written_at = [&](int at) {
    SCOPED_TRACE(std::string(c.name) + ", before git run " + std::to_string(at));
    const fs::path folder = root_ / ("ws" + std::to_string(at));
    const fs::path wrote = root_ / ("wrote" + std::to_string(at));
    copy_repository(model, folder);
    const std::string text = "written before run " + std::to_string(at);
    const std::string action = "case \"$*\" in *'read-tree -u'*|*hash-object*) ;; *) " + with_text(c.write, text) +
                               " && : > '" + wrote.string() + "';; esac; exec \"$GIT\" \"$@\"";
    const int runs = invoke_with_git_acting_at(root_ / ("git" + std::to_string(at)), at, action, "backup_restore",
                                               {{"path", folder.string()}, {"hash", point}});
    if (fs::remove(wrote)) {
      EXPECT_EQ(kept_contents(folder, "--all").count(text), 1u) << "the write is lost";
    }
    fs::remove_all(folder);
    return runs;
  };
  // A restore without a write counts the git runs; the writes before each of them run side by
  // side, on copies that share nothing.
  at_each_git_run(restore_written_at);
}

INSTANTIATE_TEST_SUITE_P(Writes, WrittenMeanwhile, ::testing::ValuesIn(kWritesMeanwhile),
                         [](const ::testing::TestParamInfo<WriteMeanwhile>& info) {
                           std::string name;
                           bool upper = true;
                           for (const char* at = info.param.name; *at; ++at) {
                             const auto letter = static_cast<unsigned char>(*at);
                             if (!std::isalnum(letter)) {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(letter)) : *at;
                             upper = false;
                           }
                           return name;
                         });

// The user's own git commits while the restore writes the work tree, or just before the
// branch's last move: git refuses it while the restore holds the index, or the restore sees it;
// the user's new file stays on disk, and the pending edit, the added file and the backup made
// after the point are all in the folder or in the history (the restore's saves among it).
TEST_F(RestoreMeanwhile, AUsersCommitWhileItWritesRemovesNoFile) {
  for (const std::string pattern : {"*read-tree -u*", "*update-ref -m 还原到*"}) {
    SCOPED_TRACE(pattern);
    const fs::path folder = root_ / ("ws" + std::to_string(pattern.size()));
    init_repo(folder);
    write_file(folder / "a.txt", "a at the point\n");
    const std::string point = commit_all(folder, "one");
    write_file(folder / "between.txt", "between\n");
    commit_all(folder, "two");
    write_file(folder / "a.txt", "a pending\n");
    write_file(folder / "new.txt", "new\n");

    const fs::path committed = root_ / ("committed" + std::to_string(pattern.size()));
    // The user's git runs in a terminal of its own, without the environment of the restore's git.
    const std::string commits = "printf 'user\\n' > user.txt; (unset GIT_INDEX_FILE; \"$GIT\" add user.txt && \"$GIT\" commit -q -m 'by hand') && : > '" +
                                committed.string() + "'; exec \"$GIT\" \"$@\"";
    const auto reply = invoke_with_git_acting_on(root_, pattern, commits, "backup_restore",
                                                 {{"path", folder.string()}, {"hash", point}});
    EXPECT_EQ(read_file(folder / "user.txt"), "user\n") << reply.text;
    const auto kept = kept_contents(folder, "--all");
    for (const std::string text : {"a pending\n", "new\n", "between\n"}) EXPECT_EQ(kept.count(text), 1u) << text << " is lost";
    EXPECT_EQ(read_file(folder / "new.txt"), "new\n");
    if (fs::exists(committed)) {
      EXPECT_NE(git(folder, {"log", "--all", "--format=%s"}).out.find("by hand\n"), std::string::npos);
    }
  }
}

// A commit lands on the branch after the restore read it and before the automatic save moves
// it (a commit made with git's plumbing, which takes no lock on the index): the restore refuses
// in its own words before anything is written, and the repository is as it was with that commit
// on the branch.
TEST_F(RestoreMeanwhile, ACommitBeforeTheSaveIsSeenBeforeAnythingIsWritten) {
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending ? "work pending" : "nothing pending");
    const fs::path folder = root_ / (pending ? "pending" : "clean");
    init_repo(folder);
    write_file(folder / "a.txt", "a at the point\n");
    const std::string point = commit_all(folder, "one");
    write_file(folder / "a.txt", "a two\n");
    commit_all(folder, "two");
    if (pending) {
      write_file(folder / "a.txt", "a pending\n");
      write_file(folder / "new.txt", "new\n");
    }
    const auto files = work_tree_files(folder);
    const std::string index = git(folder, {"ls-files", "-s"}).out;

    const std::string commits =
        "c=$(\"$GIT\" commit-tree HEAD^{tree} -p HEAD -m 'by hand') && \"$GIT\" update-ref HEAD \"$c\"; exec \"$GIT\" \"$@\"";
    const auto reply = invoke_with_git_acting_on(root_ / ("git-" + folder.filename().string()),
                                                 pending ? "*write-tree*" : "*update-ref --stdin*", commits,
                                                 "backup_restore", {{"path", folder.string()}, {"hash", point}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    const std::string by_hand = git_text(folder, {"rev-parse", "--short", "HEAD"});
    EXPECT_EQ(reply.text, "还原已取消：还原期间当前分支有了新的提交 " + by_hand + "，目录保持原样；请稍后再试");
    EXPECT_EQ(git_text(folder, {"log", "-1", "--format=%s", "HEAD"}), "by hand");
    EXPECT_EQ(work_tree_files(folder), files);
    EXPECT_EQ(git(folder, {"ls-files", "-s"}).out, index);
    EXPECT_EQ(git_text(folder, {"for-each-ref", "refs/backup/"}), "");
  }
}

}  // namespace
