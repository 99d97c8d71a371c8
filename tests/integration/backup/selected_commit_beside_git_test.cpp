// A selected commit beside `git commit --only` of the same paths, made on a second copy of each
// state: what is committed, what the repository's own index holds afterwards (every entry, its
// marks and its stat data), what is pending, the state of a merge, cherry-pick or revert, and a
// clean `git fsck` on both. Files the list shows as untracked are first added with intent to add
// on git's copy, so that its --only may take them, as the selected commit does.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

constexpr char kMergeRefusal[] =
    "正在合并分支（git merge 尚未完成），不能只提交勾选的文件：请先在 Git 中完成合并（解决冲突后 git commit）或放弃合并（git merge --abort）";
constexpr char kCherryPickRefusal[] =
    "正在拣选提交（git cherry-pick 尚未完成），不能只提交勾选的文件：请先在 Git 中完成（git cherry-pick --continue）或放弃（git cherry-pick --abort）";
constexpr char kRevertRefusal[] =
    "正在撤销提交（git revert 尚未完成），不能只提交勾选的文件：请先在 Git 中完成（git revert --continue）或放弃（git revert --abort）";
constexpr char kUnmergedRefusal[] =
    "有文件的冲突尚未解决（b.txt），不能只提交勾选的文件：请先解决冲突并用 git add 标记后再提交";

void executable(const fs::path& file, const std::string& text) {
  write_file(file, text);
  fs::permissions(file, fs::perms::owner_all);
}

/// What `git fsck` finds wrong in the repository; empty when it is clean.
std::string fsck_problems(const fs::path& repo) {
  const test_support::Run run = git(repo, {"fsck", "--no-progress", "--no-dangling"}, true);
  return run.ok ? std::string() : run.out + run.err + " (fsck failed)";
}

/// The repository's own state as git shows it after a commit, one text per aspect.
std::vector<std::pair<std::string, std::string>> repository_state(const fs::path& repo) {
  const auto exists = [&](const char* name) { return fs::exists(repo / ".git" / name) ? "yes" : "no"; };
  std::vector<std::pair<std::string, std::string>> state = {
      {"tree", git_text(repo, {"rev-parse", "HEAD^{tree}"})},
      {"parents", std::to_string(git_text(repo, {"rev-list", "--parents", "-n1", "HEAD"}).size() / 41)},
      {"author", git_text(repo, {"log", "-1", "--format=%an <%ae>"})},
      {"index", git_text(repo, {"-c", "core.quotepath=false", "ls-files", "-s", "-v"})},
      // Entries whose stat data does not match their file: git looks at those again each time.
      {"stat data", git_text(repo, {"-c", "core.quotepath=false", "diff-files", "--name-only"})},
      {"MERGE_HEAD", exists("MERGE_HEAD")},
      {"CHERRY_PICK_HEAD", exists("CHERRY_PICK_HEAD")},
      {"REVERT_HEAD", exists("REVERT_HEAD")},
  };
  state.emplace_back("pending", git_text(repo, {"-c", "core.quotepath=false", "status", "--porcelain"}));
  return state;
}

/// A side branch and main that both changed b.txt, so that merging or picking it stops.
void diverge(const fs::path& repo) {
  git(repo, {"checkout", "-q", "-b", "side"});
  write_file(repo / "b.txt", "side\n");
  write_file(repo / "a.txt", "side\n");
  git(repo, {"commit", "-q", "-am", "side"});
  git(repo, {"checkout", "-q", "main"});
  write_file(repo / "b.txt", "main\n");
  git(repo, {"commit", "-q", "-am", "main"});
}

/// `count` loose objects that nothing refers to, all three weeks old: git's automatic gc runs
/// on such a repository and prunes them.
void old_loose_objects(const fs::path& repo, const fs::path& scratch, int count) {
  std::string paths;
  for (int i = 0; i < count; ++i) {
    const fs::path file = scratch / ("blob-" + std::to_string(i));
    if (!fs::exists(file)) write_file(file, "unreferenced " + std::to_string(i) + "\n");
    paths += file.string() + "\n";
  }
  git_with_input(repo, {"hash-object", "-w", "--stdin-paths"}, paths);
  const auto weeks_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 21);
  for (const auto& folder : fs::directory_iterator(repo / ".git" / "objects")) {
    if (folder.path().filename().string().size() != 2) continue;
    for (const auto& object : fs::directory_iterator(folder.path())) fs::last_write_time(object.path(), weeks_ago);
  }
}

/// gone.txt staged new and then deleted (AD), beside a change to a.txt.
void staged_new_then_deleted(const fs::path& repo, const fs::path&) {
  write_file(repo / "gone.txt", "g\n");
  git(repo, {"add", "gone.txt"});
  fs::remove(repo / "gone.txt");
  write_file(repo / "a.txt", "2\n");
}

/// A committed folder dir replaced by a file of the same name.
void folder_replaced_by_file(const fs::path& repo, const fs::path&) {
  write_file(repo / "dir" / "x.txt", "x\n");
  commit_all(repo, "dir");
  fs::remove_all(repo / "dir");
  write_file(repo / "dir", "a file now\n");
}

/// A staged change to a.txt edited again, beside a change to b.txt, after `mark` (the config or
/// index mark under which git takes the entry's stat data on trust) is set.
void staged_then_edited(const fs::path& repo, const std::function<void()>& mark) {
  write_file(repo / "a.txt", "staged\n");
  git(repo, {"add", "a.txt"});
  mark();
  write_file(repo / "a.txt", "edited again\n");
  write_file(repo / "b.txt", "2\n");
}

void ignore_stat_staged_then_edited(const fs::path& repo, const fs::path&) {
  git(repo, {"config", "core.ignoreStat", "true"});
  staged_then_edited(repo, [] {});
}

void skip_worktree_staged_then_edited(const fs::path& repo, const fs::path&) {
  staged_then_edited(repo, [&] { git(repo, {"update-index", "--skip-worktree", "a.txt"}); });
}

struct State {
  const char* name;
  std::function<void(const fs::path& repo, const fs::path& scratch)> make;
  std::vector<std::string> ticked;      // none: every row the pending list ticks by default
  std::vector<std::string> git_paths;   // the paths given to git commit --only
  std::vector<std::string> intent = {};  // untracked paths git's copy adds with intent to add first
  const char* refusal = "";             // the selected commit's refusal, when it refuses
  bool git_refuses = false;             // whether git commit --only refuses it too
  std::function<void(const fs::path& repo)> after = {};  // what holds afterwards on both copies
};

/// The number of loose objects in the repository.
int loose_objects(const fs::path& repo) {
  const std::string counted = git_text(repo, {"count-objects", "-v"});
  return std::stoi(counted.substr(counted.find("count: ") + 7));
}

class SelectedCommitBesideGit : public RepoTest {};

TEST_F(SelectedCommitBesideGit, EachStateEndsAsGitCommitOnlyLeavesIt) {
  const std::vector<State> states = {
      // gc.auto at 1,000 (git's default is 6,700) starts the same gc with fewer objects to make.
      {"git's automatic gc with 3,000 old loose objects over gc.auto=1000 and a two-week-old staged blob",
       [](const fs::path& repo, const fs::path& scratch) {
         git(repo, {"config", "maintenance.auto", "true"});
         git(repo, {"config", "gc.autoDetach", "false"});
         git(repo, {"config", "gc.auto", "1000"});
         old_loose_objects(repo, scratch, 3000);
         write_file(repo / "b.txt", "staged by another program long ago\n");
         git(repo, {"add", "b.txt"});
         const std::string blob = git_text(repo, {"rev-parse", ":b.txt"});
         fs::last_write_time(repo / ".git" / "objects" / blob.substr(0, 2) / blob.substr(2),
                             fs::file_time_type::clock::now() - std::chrono::hours(24 * 15));
         write_file(repo / "a.txt", "2\n");
       },
       {"a.txt"}, {"a.txt"}, {}, "", false,
       // gc ran behind the commit and pruned the old objects, but kept the staged blob.
       [](const fs::path& repo) {
         EXPECT_LT(loose_objects(repo), 300);
         EXPECT_EQ(git_text(repo, {"show", ":b.txt"}), "staged by another program long ago");
       }},
      {"a merge with a conflict, one file ticked",
       [](const fs::path& repo, const fs::path&) {
         diverge(repo);
         git(repo, {"merge", "-q", "side"}, true);
         write_file(repo / "c.txt", "2\n");
       },
       {"c.txt"}, {"c.txt"}, {}, kMergeRefusal, true},
      {"a merge with a conflict, every row ticked",
       [](const fs::path& repo, const fs::path&) {
         diverge(repo);
         git(repo, {"merge", "-q", "side"}, true);
         write_file(repo / "c.txt", "2\n");
       },
       {}, {"a.txt", "b.txt", "c.txt"}, {}, kMergeRefusal, true},
      {"a merge stopped before its commit",
       [](const fs::path& repo, const fs::path&) {
         git(repo, {"checkout", "-q", "-b", "side"});
         write_file(repo / "a.txt", "side\n");
         git(repo, {"commit", "-q", "-am", "side"});
         git(repo, {"checkout", "-q", "main"});
         write_file(repo / "c.txt", "main\n");
         git(repo, {"commit", "-q", "-am", "main"});
         git(repo, {"merge", "-q", "--no-commit", "--no-ff", "side"});
         write_file(repo / "b.txt", "2\n");
       },
       {"b.txt"}, {"b.txt"}, {}, kMergeRefusal, true},
      {"a stopped cherry-pick",
       [](const fs::path& repo, const fs::path&) {
         diverge(repo);
         git(repo, {"cherry-pick", "side"}, true);
         write_file(repo / "c.txt", "2\n");
       },
       {"c.txt"}, {"c.txt"}, {}, kCherryPickRefusal, true},
      // git commits the path and forgets the revert (its REVERT_HEAD goes): refused here.
      {"a stopped revert",
       [](const fs::path& repo, const fs::path&) {
         write_file(repo / "b.txt", "r1\n");
         git(repo, {"commit", "-q", "-am", "r1"});
         write_file(repo / "b.txt", "r2\n");
         git(repo, {"commit", "-q", "-am", "r2"});
         git(repo, {"revert", "--no-edit", "HEAD~1"}, true);
         write_file(repo / "c.txt", "2\n");
       },
       {"c.txt"}, {"c.txt"}, {}, kRevertRefusal, false},
      // A stash that met a conflict: git would commit the conflict markers of a ticked b.txt.
      {"unmerged entries without a merge",
       [](const fs::path& repo, const fs::path&) {
         write_file(repo / "b.txt", "stashed\n");
         git(repo, {"stash", "-q"});
         write_file(repo / "b.txt", "committed\n");
         git(repo, {"commit", "-q", "-am", "b"});
         git(repo, {"stash", "pop", "-q"}, true);
         write_file(repo / "c.txt", "2\n");
       },
       {"c.txt", "b.txt"}, {"c.txt", "b.txt"}, {}, kUnmergedRefusal, false},
      {"another git takes the index's lock in a post-commit hook",
       [](const fs::path& repo, const fs::path&) {
         executable(repo / ".git" / "hooks" / "post-commit",
                    "#!/bin/sh\nset -C\n: > \"$(git rev-parse --git-dir)/index.lock\" 2>/dev/null\nexit 0\n");
         write_file(repo / "a.txt", "2\n");
         write_file(repo / "b.txt", "2\n");
       },
       {"a.txt"}, {"a.txt"}},
      {"a file staged new, then deleted (AD), with a change",
       staged_new_then_deleted,
       {"gone.txt", "a.txt"}, {"gone.txt", "a.txt"}},
      {"a file staged new, then deleted (AD), alone",
       staged_new_then_deleted,
       {"gone.txt"}, {"gone.txt"}},
      {"a staged rename whose new file was deleted (RD)",
       [](const fs::path& repo, const fs::path&) {
         git(repo, {"mv", "b.txt", "new.txt"});
         fs::remove(repo / "new.txt");
         write_file(repo / "a.txt", "2\n");
       },
       {"new.txt"}, {"new.txt", "b.txt"}},
      {"a tracked folder replaced by a file of the same name, both rows ticked",
       folder_replaced_by_file,
       {"dir/x.txt", "dir"}, {"dir/x.txt", "dir"}, {"dir"}},
      {"a tracked folder replaced by a file of the same name, the file's row ticked",
       folder_replaced_by_file,
       {"dir"}, {"dir"}, {"dir"}},
      {"core.ignoreStat, a staged change edited again, another file ticked",
       ignore_stat_staged_then_edited,
       {"b.txt"}, {"b.txt"}},
      {"core.ignoreStat, a staged change edited again and ticked",
       ignore_stat_staged_then_edited,
       {"a.txt", "b.txt"}, {"a.txt", "b.txt"}},
      {"skip-worktree, a staged change edited again, another file ticked",
       skip_worktree_staged_then_edited,
       {"b.txt"}, {"b.txt"}},
      {"skip-worktree, a staged change edited again and ticked",
       skip_worktree_staged_then_edited,
       {"a.txt", "b.txt"}, {"a.txt", "b.txt"}},
      {"a name that is no UTF-8 beside a change, every row ticked by default",
       [](const fs::path& repo, const fs::path&) {
         write_file(repo / std::string("caf\xe9.txt"), "latin-1 name\n");
         write_file(repo / "a.txt", "2\n");
       },
       {}, {"a.txt"}},
      {"a name written ./a.txt by a direct caller",
       [](const fs::path& repo, const fs::path&) {
         write_file(repo / "a.txt", "2\n");
         write_file(repo / "b.txt", "2\n");
       },
       {"./a.txt"}, {"a.txt"}},
  };

  // Each state on its own: a fatal failure ends only that state's checks.
  const auto check = [&](const State& state) {
    const fs::path folder = root_ / "states" / state.name;
    const fs::path ours = folder / "ours";
    const fs::path theirs = folder / "git";
    for (const auto& repo : {ours, theirs}) {
      init_repo(repo);
      for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(repo / name, "1\n");
      commit_all(repo, "base");
      state.make(repo, folder / "scratch");
    }

    core::Json ticked = core::Json::array();
    for (const auto& file : state.ticked) ticked.push_back(file);
    if (state.ticked.empty()) {
      const core::Json pending = invoke_json("backup_pending", {{"path", ours.string()}});
      for (const auto& row : pending["files"]) {
        if (!row.value("lossy", false)) ticked.push_back(row["file"]);
      }
    }
    const std::string head = git_text(ours, {"rev-parse", "HEAD"});
    const auto index_before = read_file(ours / ".git" / "index");
    const auto reply = invoke("backup_commit_selected", {{"path", ours.string()}, {"files", ticked},
                                                         {"message", "m"}, {"push", false}});

    for (const auto& path : state.intent) git(theirs, {"add", "-N", "--", path});
    std::vector<std::string> only = {"commit", "-q", "--only", "-m", "m", "--"};
    only.insert(only.end(), state.git_paths.begin(), state.git_paths.end());
    const test_support::Run theirs_commit = git(theirs, only, true);

    if (*state.refusal) {
      EXPECT_EQ(reply.kind, Reply::Kind::Error) << reply.text;
      EXPECT_EQ(reply.text, state.refusal);
      EXPECT_EQ(!theirs_commit.ok, state.git_refuses) << theirs_commit.err;
      EXPECT_EQ(git_text(ours, {"rev-parse", "HEAD"}), head);
      EXPECT_TRUE(read_file(ours / ".git" / "index") == index_before) << "the index is left as it was";
    } else {
      ASSERT_EQ(reply.kind, Reply::Kind::Text) << reply.text;
      EXPECT_EQ(core::Json::parse(reply.text)["committed"].get<bool>(), theirs_commit.ok)
          << reply.text << "\n" << theirs_commit.out << theirs_commit.err;
      EXPECT_FALSE(fs::exists(ours / ".git" / "index.lock"));
      const auto our_state = repository_state(ours);
      const auto git_state = repository_state(theirs);
      for (std::size_t i = 0; i < our_state.size(); ++i) {
        EXPECT_EQ(our_state[i].second, git_state[i].second) << our_state[i].first;
      }
    }
    EXPECT_EQ(fsck_problems(ours), "");
    EXPECT_EQ(fsck_problems(theirs), "");
    if (state.after) {
      for (const auto& repo : {ours, theirs}) {
        SCOPED_TRACE(repo.filename().string());
        state.after(repo);
      }
    }
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.name);
    check(state);
  }
}

}  // namespace
