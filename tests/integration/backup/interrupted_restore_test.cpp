// A restore ended by a signal before or inside any of its git runs: every file added since the
// backup point still stands in the folder with its bytes, the work is in the history unless the
// restore is complete, the next backup takes the added files in (the lock on the index that the
// restore held stops it not), and a file deleted after the restore is neither brought back nor
// committed. An edit that git is told not to look at is
// never visible to git: its file holds it only under the mark, every marked entry that the index
// holds keeps its mark at every stop, and no backup takes the edit in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

/// What the restore writes into git's lock on the index while it holds it.
constexpr const char* kRestoresOwnLock = "Pellmar: held by a restore\n";

/// The lock files that a killed git left in the repository's own folder (the index's, HEAD's, a
/// branch's); the restore's own lock on the index, which the next writer lets go, is none of them.
std::vector<fs::path> left_locks(const fs::path& git_dir) {
  std::vector<fs::path> locks;
  for (const auto& entry : fs::recursive_directory_iterator(git_dir)) {
    if (entry.path().extension() == ".lock" && entry.path().filename() != "pellmar-writer.lock" &&
        read_file(entry.path()) != kRestoresOwnLock) {
      locks.push_back(entry.path());
    }
  }
  return locks;
}

constexpr int kBulk = 60;

/// A repository with the backup point "one", a later backup "two" that adds between.txt, and
/// pending work: changed tracked files (a.txt and the bulk/ files) and new files (new.txt,
/// dir/deep.txt, a name that is no UTF-8, secret.env and the added/ files). Three files hold
/// local edits that git is told not to look at: local.env, which the point "one" holds with other
/// text, and hidden.env, which it lacks (marked assume-unchanged, or written while core.ignoreStat
/// is set), and skipped.env, marked skip-worktree, which the point holds with other text.
struct WorkSince {
  std::string one;
  std::string two;
  std::map<std::string, std::string> added;    ///< files the point "one" lacks: name, bytes
  std::map<std::string, std::string> changed;  ///< tracked files changed since: name, work bytes
  std::map<std::string, std::string> changed_ids;  ///< their work bytes' blob ids
  std::map<std::string, std::string> after_the_point;  ///< what the backup "two" alone holds: name, bytes
  std::map<std::string, std::string> hidden;  ///< the files with an edit git does not see: name, edit
};

WorkSince make_work_since(const fs::path& folder, bool ignore_stat) {
  WorkSince work;
  init_repo(folder);
  write_file(folder / "a.txt", "1\n");
  write_file(folder / "kept.txt", "kept\n");
  write_file(folder / "local.env", "token=one\n");
  write_file(folder / "skipped.env", "skipped=one\n");
  for (int i = 0; i < kBulk; ++i) write_file(folder / ("bulk/m" + std::to_string(i) + ".txt"), "one\n");
  work.one = commit_all(folder, "one");
  write_file(folder / "a.txt", "a at two\n");
  work.after_the_point["a.txt"] = "a at two\n";
  work.added["between.txt"] = "between\n";
  write_file(folder / "between.txt", "between\n");
  write_file(folder / "local.env", "token=placeholder\n");
  write_file(folder / "hidden.env", "hidden=placeholder\n");
  write_file(folder / "skipped.env", "skipped=placeholder\n");
  work.two = commit_all(folder, "two");
  git(folder, {"update-index", "--skip-worktree", "skipped.env"});
  if (ignore_stat) {
    // Under core.ignoreStat git trusts what it writes into the index from then on.
    git(folder, {"config", "core.ignoreStat", "true"});
    for (const char* name : {"local.env", "hidden.env"}) {
      fs::last_write_time(folder / name, fs::last_write_time(folder / name) - std::chrono::hours(1));
    }
    git(folder, {"update-index", "--", "local.env", "hidden.env"});
  } else {
    git(folder, {"update-index", "--assume-unchanged", "local.env", "hidden.env"});
  }
  work.hidden["local.env"] = "token=SECRET-LOCAL\n";
  work.hidden["hidden.env"] = "hidden=SECRET-LOCAL\n";
  work.hidden["skipped.env"] = "skipped=SECRET-LOCAL\n";
  for (const auto& [name, bytes] : work.hidden) write_file(folder / name, bytes);

  work.changed["a.txt"] = "3\n";
  for (int i = 0; i < kBulk; ++i) work.changed["bulk/m" + std::to_string(i) + ".txt"] = "work " + std::to_string(i) + "\n";
  work.added["new.txt"] = "new\n";
  work.added["dir/deep.txt"] = "deep\n";
  work.added["dir/\xe9t\xe9.txt"] = "latin-1\n";
  work.added["secret.env"] = "token\n";
  for (int i = 0; i < kBulk; ++i) work.added["added/n" + std::to_string(i) + ".txt"] = "added " + std::to_string(i) + "\n";
  std::vector<std::string> hash_args = {"hash-object", "--"};
  for (const auto& [name, bytes] : work.changed) {
    write_file(folder / name, bytes);
    hash_args.push_back(name);
  }
  for (const auto& [name, bytes] : work.added) write_file(folder / name, bytes);
  std::istringstream ids(git(folder, hash_args).out);
  for (const auto& [name, bytes] : work.changed) std::getline(ids, work.changed_ids[name]);
  return work;
}

/// The commits that HEAD and the refs under refs/backup/before-restore/ name, HEAD's first: one
/// git run.
std::vector<std::string> head_and_saves(const fs::path& folder) {
  std::istringstream ids(git(folder, {"rev-parse", "HEAD", "--glob=refs/backup/before-restore/*"}).out);
  std::vector<std::string> commits;
  for (std::string id; std::getline(ids, id);) commits.push_back(id);
  return commits;
}

/// The names among `files` (name to blob id) whose blob is that name's in none of `commits`:
/// one git run.
std::vector<std::string> held_by_none(const fs::path& folder, const std::vector<std::string>& commits,
                                      const std::map<std::string, std::string>& files) {
  std::string queries;
  for (const auto& [name, id] : files) {
    for (const auto& commit : commits) queries += commit + ":" + name + "\n";
  }
  std::istringstream answers(git_with_input(folder, {"cat-file", "--batch-check=%(objectname)"}, queries).out);
  std::vector<std::string> lost;
  for (const auto& [name, id] : files) {
    bool held = false;
    for (std::size_t i = 0; i < commits.size(); ++i) {
      std::string answer;
      std::getline(answers, answer);
      held = held || answer == id;
    }
    if (!held) lost.push_back(name);
  }
  return lost;
}

/// Whether a copy of `bytes` lies among the restore's kept copies of the repository at `folder`.
bool among_kept_copies(const fs::path& folder, const std::string& bytes) {
  const fs::path kept = folder / ".git" / "pellmar-kept";
  if (!fs::exists(kept)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(kept)) {
    if (entry.is_regular_file() && read_file(entry.path()) == bytes) return true;
  }
  return false;
}

/// The tag that "ls-files -v" gives the file: lower case while git trusts it without looking,
/// "S" (or "s") while it skips the work tree, empty when the index lacks it.
std::string index_tag(const fs::path& folder, const std::string& file) {
  return git(folder, {"ls-files", "-v", "--", file}).out.substr(0, 1);
}

/// Whether the tag is that of an entry git was told not to look at.
bool marked(const std::string& tag) {
  return tag == "S" || (tag.size() == 1 && std::islower(static_cast<unsigned char>(tag[0])));
}

enum class Target { EarlierPoint, CurrentPoint };
struct Interruption {
  const char* name;
  std::string action;  ///< what the git stand-in does at the chosen run
  Target target;
  bool ignore_stat = false;  ///< the hidden edits' files are trusted through core.ignoreStat
};

/// Git is started and ended by `signal` a moment later, then the driver: a logout or a kill that
/// finds git at work. Git reads what the driver gives it (a shell gives a command of its own in
/// the background an empty input).
std::string inside(const std::string& signal) {
  return "exec 3<&0; \"$GIT\" \"$@\" <&3 3<&- & g=$!; sleep 0.003; kill -" + signal + " $g 2>/dev/null; wait $g; kill -" +
         signal + " \"$PPID\"; exit 1";
}

void PrintTo(const Interruption& interruption, std::ostream* out) { *out << interruption.name; }

class InterruptedRestore : public RepoTest, public ::testing::WithParamInterface<Interruption> {};

// The restore is interrupted at each of its git runs in turn, each on a copy of one repository,
// and once runs to its end uninterrupted. After each: the added files stand with their bytes;
// while a lock that git left on what a backup writes stands, the next backup answers its text;
// once the locks are removed, the user deletes secret.env and backs up: the commit holds every
// added file but that one, which stays deleted, and every changed file's work version is on disk
// or in a commit that the history or the restore's ref keeps.
TEST_P(InterruptedRestore, NoAddedFileIsLostAndNoDeletedFileReturns) {
  const auto& interruption = GetParam();
  const fs::path model = root_ / "model";
  const WorkSince work = make_work_since(model, interruption.ignore_stat);
  const std::string target = interruption.target == Target::EarlierPoint ? work.one : work.two;
  const std::string head_before = git_text(model, {"rev-parse", "HEAD"});
  std::atomic<bool> interrupted_after_a_change{false};

  // One restore, interrupted at git run `at` (none at 0): the number of git runs it began.
  const auto restore_interrupted_at = [&](int at) {
    SCOPED_TRACE(std::string(interruption.name) + (at ? " at git run " + std::to_string(at) : " not interrupted"));
    const fs::path folder = root_ / ("ws" + std::to_string(at));
    copy_repository(model, folder);
    const core::Json args = {{"path", folder.string()}, {"hash", target}};
    const int runs = invoke_with_git_acting_at(root_ / ("git" + std::to_string(at)), at, interruption.action,
                                               "backup_restore", args);
    const bool interrupted = at > 0 && runs >= at;

    // Every marked entry that the index holds keeps its mark; a hidden edit stands in its file
    // only while git is told not to look at it, and is kept.
    for (const auto& [name, bytes] : work.hidden) {
      const auto tag = index_tag(folder, name);
      EXPECT_TRUE(tag.empty() || marked(tag)) << name << " is in the index under the tag '" << tag << "'";
      const bool in_place = read_file(folder / name) == bytes;
      if (in_place) {
        EXPECT_TRUE(marked(tag)) << name << " holds its hidden edit under the tag '" << tag << "'";
      }
      EXPECT_TRUE(in_place || among_kept_copies(folder, bytes)) << name << ": its hidden edit is lost";
    }

    for (const auto& [name, bytes] : work.added) {
      EXPECT_EQ(read_file(folder / name), bytes) << name << " is lost";
    }
    // Either the restore is complete, or all the work is in the folder, in the history that the
    // history page lists, or in the copies: a pending edit, an added file, a backup after the
    // point.
    // The automatic saves stay as they are from here on: the backup below moves the branch alone.
    const auto commits = head_and_saves(folder);
    const bool complete = commits.front() == target && git(folder, {"diff", "--quiet", target, "--"}, true).ok;
    if (!complete) {
      const auto kept = kept_contents(folder, "HEAD");
      for (const auto* files : {&work.added, &work.changed, &work.after_the_point}) {
        for (const auto& [name, bytes] : *files) {
          EXPECT_EQ(kept.count(bytes), 1u) << name << ": " << bytes << " is out of the history";
        }
      }
    }
    const fs::path git_dir = folder / ".git";
    if (const auto locks = left_locks(git_dir); !locks.empty()) {
      const auto next = invoke("backup_commit", {{"path", folder.string()}, {"message", "after"}});
      std::set<std::string> texts;
      for (const auto& lock : locks) texts.insert(git_lock_text(lock));
      // A lock on what every backup writes (the index) stops it with the lock's text, and so
      // does one on what a commit writes (HEAD, the branch) when there is work to commit (a kill
      // after the save landed leaves none); one on what it leaves alone (ORIG_HEAD, the
      // restore's ref) may not.
      const auto left = [&](const std::function<bool(const std::string&)>& which) {
        return std::any_of(locks.begin(), locks.end(), [&](const fs::path& lock) {
          return which(lock.lexically_relative(git_dir).generic_string());
        });
      };
      const bool on_the_index = left([](const std::string& name) { return name == "index.lock"; });
      const bool on_a_commit = left([](const std::string& name) {
        return name == "HEAD.lock" || name.rfind("refs/heads/", 0) == 0;
      });
      const bool nothing_to_commit = next.ok() && core::Json::parse(next.text).value("committed", true) == false;
      if (on_the_index || (on_a_commit && !nothing_to_commit) || !next.ok()) {
        EXPECT_EQ(texts.count(next.text), 1u) << next.text << " (left: " << ::testing::PrintToString(locks) << ")";
      }
      for (const auto& lock : locks) fs::remove(lock);
    }
    if (interrupted && fs::exists(git_dir / "refs/backup")) interrupted_after_a_change = true;

    fs::remove(folder / "secret.env");
    const auto committed = invoke("backup_commit", {{"path", folder.string()}, {"message", "after"}});
    EXPECT_TRUE(committed.ok()) << committed.text;
    EXPECT_FALSE(fs::exists(git_dir / "index.lock"));
    if (!committed.ok()) return runs;
    const auto in_head = committed_files(folder, "HEAD");
    for (const auto& [name, bytes] : work.added) {
      if (name == "secret.env") continue;
      EXPECT_EQ(read_file(folder / name), bytes) << name;
      const auto file = in_head.find(name);
      EXPECT_TRUE(file != in_head.end() && file->second == bytes) << name << " not backed up";
    }
    EXPECT_FALSE(fs::exists(folder / "secret.env")) << "revived";
    // Under core.ignoreStat git trusts the entry that the restore's own staging wrote, so it sees
    // no deletion of the file (as after any backup there).
    if (!interruption.ignore_stat) {
      EXPECT_EQ(in_head.count("secret.env"), 0u) << "committed";
    }
    EXPECT_EQ(git(folder, {"log", "--all", "--format=%h %s", "-G", "SECRET-LOCAL"}).out, "") << "a hidden edit was backed up";
    EXPECT_EQ(git_text(folder, {"status", "--porcelain"}), "");
    auto stored_in = commits;
    stored_in.front() = "HEAD";
    for (const auto& name : held_by_none(folder, stored_in, work.changed_ids)) {
      ADD_FAILURE() << name << ": its work version is lost";
    }
    // What the history held before stays in it.
    EXPECT_TRUE(git(folder, {"merge-base", "--is-ancestor", head_before, "HEAD"}, true).ok ||
                git(folder, {"for-each-ref", "--contains", head_before, "refs/backup/before-restore/"}).out != "");
    fs::remove_all(folder);
    return runs;
  };

  // The uninterrupted restore counts the git runs; every one of them is then a point of its own
  // to interrupt, on copies that share nothing, so these run side by side.
  at_each_git_run(restore_interrupted_at);
  EXPECT_TRUE(interrupted_after_a_change) << "no interruption fell after the restore began to change things";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedRestore,
    ::testing::Values(Interruption{"KillBefore", kill_driver_action("KILL"), Target::EarlierPoint},
                      Interruption{"TermBefore", kill_driver_action("TERM"), Target::EarlierPoint},
                      Interruption{"KillInside", inside("KILL"), Target::EarlierPoint},
                      Interruption{"TermInside", inside("TERM"), Target::EarlierPoint},
                      Interruption{"KillBeforeToCurrent", kill_driver_action("KILL"), Target::CurrentPoint},
                      Interruption{"TermBeforeToCurrent", kill_driver_action("TERM"), Target::CurrentPoint},
                      Interruption{"KillInsideToCurrent", inside("KILL"), Target::CurrentPoint},
                      Interruption{"TermInsideToCurrent", inside("TERM"), Target::CurrentPoint},
                      Interruption{"KillBeforeIgnoreStat", kill_driver_action("KILL"), Target::EarlierPoint, true},
                      Interruption{"KillInsideIgnoreStat", inside("KILL"), Target::EarlierPoint, true}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

class RestoreLeftLock : public RepoTest {};

// Git ends inside the write of the work tree after the files changed and before the index was
// written, leaving its index lock: no added file is missing, every writer answers the lock's
// text while it stands, and once it is removed the next backup takes in every added file.
TEST_F(RestoreLeftLock, WritersAnswerTheLockTextUntilItIsRemoved) {
  const WorkSince work = make_work_since(repo_, false);
  const fs::path git_dir = repo_ / ".git";
  const std::string dir = "'" + git_dir.string() + "'";
  const std::string killed_in_write =
      "cp " + dir + "/index " + dir + "/index.kept && old=$(\"$GIT\" rev-parse HEAD) && "
      "\"$GIT\" \"$@\" >/dev/null && \"$GIT\" update-ref HEAD \"$old\" && "
      "mv " + dir + "/index.kept " + dir + "/index && : > " + dir + "/index.lock; "
      "kill -KILL \"$PPID\"; exit 1";
  const core::Json args = {{"path", repo_.string()}, {"hash", work.one}};
  const auto restored = invoke_with_git_acting_on(root_, "*read-tree -u*", killed_in_write, "backup_restore", args);
  ASSERT_FALSE(restored.ok()) << restored.text;
  ASSERT_TRUE(fs::exists(git_dir / "index.lock"));
  for (const auto& [name, bytes] : work.added) EXPECT_EQ(read_file(repo_ / name), bytes) << name;

  for (const auto& [command, writer_args] :
       {std::pair{"backup_commit", core::Json{{"path", repo_.string()}, {"message", "after"}}},
        std::pair{"backup_restore", args}}) {
    const auto refused = invoke(command, writer_args);
    EXPECT_FALSE(refused.ok()) << command;
    EXPECT_EQ(refused.text, git_lock_text(git_dir / "index.lock")) << command;
  }

  fs::remove(git_dir / "index.lock");
  const auto committed = invoke_json("backup_commit", {{"path", repo_.string()}, {"message", "after"}});
  EXPECT_EQ(committed["committed"], true);
  for (const auto& [name, bytes] : work.added) {
    EXPECT_EQ(git(repo_, {"cat-file", "blob", "HEAD:" + name}, true).out, bytes) << name;
  }
}

}  // namespace
