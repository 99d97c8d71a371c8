// A restore is whole or nothing: it fails before any file changes when the branch cannot move
// from where it found it, puts the folder back when writing it fails, notices a file written
// while it runs, keeps a commit made meanwhile on a ref, and copies first every byte that the
// automatic save cannot hold (files of an embedded repository, the raw bytes of filtered files).

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

/// A repository with the backup point "one" (a.txt, b.txt, kept.txt), a later backup "two"
/// (a.txt changed, between.txt added) and pending work: a.txt and b.txt changed, new.txt added.
struct Work {
  std::string one;
  std::string two;
  std::map<std::string, std::string> files;  ///< every file of the work tree: name, bytes
};

Work make_work(const fs::path& folder) {
  Work work;
  init_repo(folder);
  write_file(folder / "a.txt", "1\n");
  write_file(folder / "b.txt", "b1\n");
  write_file(folder / "kept.txt", "kept\n");
  work.one = commit_all(folder, "one");
  write_file(folder / "a.txt", "2\n");
  write_file(folder / "between.txt", "between\n");
  work.two = commit_all(folder, "two");
  write_file(folder / "a.txt", "a pending\n");
  write_file(folder / "b.txt", "b pending\n");
  write_file(folder / "new.txt", "new\n");
  work.files = work_tree_files(folder);
  return work;
}

std::vector<std::string> pending_names(const fs::path& folder) {
  const auto pending = invoke_json("backup_pending", {{"path", folder.string()}});
  std::vector<std::string> names;
  for (const auto& entry : pending["files"]) names.push_back(entry["file"]);
  return names;
}

/// Whether any ref (the branch, the restore's own refs) reaches a commit with this subject.
bool on_a_ref(const fs::path& folder, const std::string& subject) {
  return git(folder, {"log", "--all", "--format=%s"}).out.find(subject + "\n") != std::string::npos;
}

/// The bytes of `file` in the commits that the restore's refs keep.
std::vector<std::string> kept_in_saves(const fs::path& folder, const std::string& file) {
  std::vector<std::string> contents;
  std::istringstream refs(git(folder, {"for-each-ref", "--format=%(objectname)", "refs/backup/before-restore/"}).out);
  for (std::string ref; std::getline(refs, ref);) {
    const auto shown = git(folder, {"cat-file", "blob", ref + ":" + file}, true);
    if (shown.ok) contents.push_back(shown.out);
  }
  return contents;
}

class RestoreWhole : public RepoTest {};

// A lock that a killed git left on HEAD or on the branch: the restore answers its text before
// any file changes, and once it is removed the next backup records the work as it was.
TEST_F(RestoreWhole, ALockOnHeadOrTheBranchStopsItBeforeAnyFileChanges) {
  for (const std::string lock_name : {"HEAD.lock", "refs/heads/main.lock"}) {
    SCOPED_TRACE(lock_name);
    const fs::path folder = root_ / fs::path(lock_name).filename();
    const Work work = make_work(folder);
    const auto pending = pending_names(folder);
    const fs::path lock = folder / ".git" / lock_name;
    write_file(lock, "");

    const auto reply = invoke("backup_restore", {{"path", folder.string()}, {"hash", work.one}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.text, git_lock_text(lock));
    EXPECT_EQ(work_tree_files(folder), work.files);
    EXPECT_EQ(git_text(folder, {"rev-parse", "HEAD"}), work.two);
    EXPECT_EQ(pending_names(folder), pending);

    fs::remove(lock);
    ASSERT_EQ(invoke_json("backup_commit", {{"path", folder.string()}, {"message", "after"}})["committed"], true);
    EXPECT_EQ(git(folder, {"show", "HEAD:a.txt"}).out, "a pending\n");
    EXPECT_EQ(git(folder, {"show", "HEAD:new.txt"}).out, "new\n");
  }
}

// A file that no write can replace (here a mount point, in a mount namespace of the test's own):
// the files written before it are put back, the branch goes back, and the pending list is the
// one from before.
TEST_F(RestoreWhole, AFileThatCannotBeReplacedPutsTheFolderBack) {
  if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
      mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "needs a mount namespace of its own";
  }
  const Work work = make_work(repo_);
  const auto pending = pending_names(repo_);
  const fs::path source = root_ / "mounted";
  write_file(source, "b pending\n");
  ASSERT_EQ(mount(source.c_str(), (repo_ / "b.txt").c_str(), nullptr, MS_BIND, nullptr), 0);

  const auto reply = invoke("backup_restore", {{"path", repo_.string()}, {"hash", work.one}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_NE(reply.text.find("b.txt"), std::string::npos) << reply.text;
  EXPECT_EQ(work_tree_files(repo_), work.files);
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), work.two);
  EXPECT_EQ(pending_names(repo_), pending);
  EXPECT_EQ(umount((repo_ / "b.txt").c_str()), 0);
}

// The write fails and so does the way back (a lock appears on HEAD meanwhile, so the branch
// cannot leave the automatic save): the text says where the work is, the automatic save and the
// copies.
TEST_F(RestoreWhole, WhenPuttingBackFailsTooTheTextSaysWhereTheWorkIs) {
  make_work(repo_);
  write_file(repo_ / ".gitignore", "*.env\n");
  write_file(repo_ / "x.env", "only copy\n");
  git(repo_, {"add", "-f", "x.env", ".gitignore"});
  const std::string point = commit_all(repo_, "with x.env");
  git(repo_, {"rm", "-q", "--cached", "x.env"});
  commit_all(repo_, "x.env ignored");
  write_file(repo_ / "x.env", "newer, only here\n");
  write_file(repo_ / "a.txt", "a later\n");
  const fs::path lock = repo_ / ".git" / "HEAD.lock";
  const std::string fails = ": > '" + lock.string() + "'; echo \"error: unable to unlink old 'a.txt': Device or resource busy\" >&2; exit 128";

  const auto reply = invoke_with_git_acting_on(root_, "*read-tree -u*", fails, "backup_restore",
                                               {{"path", repo_.string()}, {"hash", point}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  const std::string saved = git_text(repo_, {"for-each-ref", "--format=%(objectname:short)", "refs/backup/before-restore/"});
  const auto kept = fs::directory_iterator(repo_ / ".git" / "pellmar-kept")->path();
  EXPECT_TRUE(reply.text.starts_with("error: unable to unlink old 'a.txt'")) << reply.text;
  EXPECT_NE(reply.text.find(git_lock_text(lock)), std::string::npos) << reply.text;
  EXPECT_NE(reply.text.find("还原前的内容在提交 " + saved + " 中，另存的副本在 " + kept.string()), std::string::npos)
      << reply.text;
  EXPECT_EQ(read_file(kept / "x.env"), "newer, only here\n");
  EXPECT_EQ(git(repo_, {"show", saved + ":a.txt"}).out, "a later\n");
  EXPECT_EQ(git_text(repo_, {"rev-parse", "--short", "HEAD"}), saved);
}

// Another program acts while the restore runs, before each of its git runs in turn: a commit
// made by a plain git (which git refuses while the restore holds the index) stays on a ref, and
// a tracked file written before the restore's last check keeps its bytes on disk or in the
// automatic save, as the added file keeps its own.
TEST_F(RestoreWhole, WhatOthersDoWhileItRunsIsKept) {
  const fs::path model = root_ / "model";
  const Work work = make_work(model);
  const auto wrote = [&](int at) { return root_ / ("wrote" + std::to_string(at)); };
  const struct {
    const char* name;
    std::function<std::string(int)> action;
    std::function<void(const fs::path&, int)> check;
  } cases[] = {
      {"a commit by a plain git",
       [&](int at) {
         // The user's git runs in a terminal of its own, without the environment of the restore's git.
         return "(unset GIT_INDEX_FILE; \"$GIT\" commit -q --allow-empty -m 'by hand " + std::to_string(at) +
                "' >/dev/null 2>&1) && : > '" + wrote(at).string() + "'; exec \"$GIT\" \"$@\"";
       },
       [&](const fs::path& folder, int at) {
         if (!fs::remove(wrote(at))) return;
         EXPECT_TRUE(on_a_ref(folder, "by hand " + std::to_string(at))) << "the commit is on no ref";
       }},
      // The write of the work tree itself is the last run; what is written after the check that
      // comes just before it is past noticing.
      {"a write to a tracked file",
       [&](int at) {
         return "case \"$*\" in *'read-tree -u'*) ;; *) printf 'written at " + std::to_string(at) +
                "' > a.txt; : > '" + wrote(at).string() + "';; esac; exec \"$GIT\" \"$@\"";
       },
       [&](const fs::path& folder, int at) {
         EXPECT_EQ(read_file(folder / "new.txt"), "new\n");
         if (!fs::remove(wrote(at))) return;
         const std::string written = "written at " + std::to_string(at);
         const auto saves = kept_in_saves(folder, "a.txt");
         EXPECT_TRUE(read_file(folder / "a.txt") == written ||
                     std::find(saves.begin(), saves.end(), written) != saves.end())
             << "the write is lost";
       }},
  };
  // For each case a restore that nobody meets counts the git runs; the case before each of them
  // then runs side by side with the others, on copies that share nothing.
  for (const auto& c : cases) {
    at_each_git_run([&](int at) {
      SCOPED_TRACE(std::string(c.name) + (at ? " before git run " + std::to_string(at) : " met by nothing"));
      const fs::path folder = root_ / ("ws" + std::to_string(at));
      copy_repository(model, folder);
      const core::Json args = {{"path", folder.string()}, {"hash", work.one}};
      const int runs = invoke_with_git_acting_at(root_ / ("git" + std::to_string(at)), at, c.action(at),
                                                 "backup_restore", args);
      if (at > 0 && runs >= at) c.check(folder, at);
      fs::remove_all(folder);
      return runs;
    });
  }
}

/// Runs git in `folder` and fails the test when it fails, with identity settings of its own.
void git_in(const fs::path& folder, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-c", "user.name=t", "-c", "user.email=t@example.com",
                                  "-c", "protocol.file.allow=always"};
  all.insert(all.end(), args.begin(), args.end());
  git(folder, all);
}

// A folder that the backup point tracks became a repository of its own (a "git init" there, or
// a submodule): the automatic save holds only its commit, so its files that the restore writes
// over are copied first, with an uncommitted edit.
TEST_F(RestoreWhole, FilesOfAnEmbeddedRepositoryAreCopiedFirst) {
  const fs::path upstream = root_ / "upstream";
  init_repo(upstream);
  write_file(upstream / "f.txt", "upstream\n");
  commit_all(upstream, "upstream");
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make_repository;
  } cases[] = {
      {"git init", [](const fs::path& folder) {
         git(folder, {"rm", "-q", "-r", "--cached", "sub"});
         commit_all(folder, "untrack sub");
         init_repo(folder / "sub");
         commit_all(folder / "sub", "inner");
       }},
      {"submodule", [&](const fs::path& folder) {
         git(folder, {"rm", "-q", "-r", "sub"});
         git_in(folder, {"submodule", "add", "-q", upstream.string(), "sub"});
         commit_all(folder, "submodule");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    init_repo(folder);
    write_file(folder / "sub" / "f.txt", "point\n");
    write_file(folder / "top.txt", "1\n");
    const std::string point = commit_all(folder, "point");
    c.make_repository(folder);
    write_file(folder / "sub" / "f.txt", "uncommitted edit\n");
    write_file(folder / "top.txt", "2\n");

    const auto reply = invoke_json("backup_restore", {{"path", folder.string()}, {"hash", point}});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["ok"], true);
    ASSERT_EQ(reply["keptIgnored"], core::Json{"sub/f.txt"}) << reply.dump();
    EXPECT_EQ(read_file(fs::path(reply["keptIgnoredDir"].get<std::string>()) / "sub" / "f.txt"), "uncommitted edit\n");
    EXPECT_EQ(read_file(folder / "sub" / "f.txt"), "point\n");
    EXPECT_EQ(read_file(folder / "top.txt"), "1\n");
    EXPECT_TRUE(fs::exists(folder / "sub" / ".git"));
  }
}

// With work pending, an ignored file and a file of an embedded repository that already hold the
// point's bytes are neither copied nor taken for files written during the restore.
TEST_F(RestoreWhole, FilesThatAlreadyHoldThePointsBytesStopNothing) {
  write_file(repo_ / "x.env", "same\n");
  write_file(repo_ / "sub" / "f.txt", "same too\n");
  write_file(repo_ / "a.txt", "1\n");
  const std::string point = commit_all(repo_, "point");
  write_file(repo_ / ".gitignore", "*.env\n");
  git(repo_, {"rm", "-q", "-r", "--cached", "x.env", "sub"});
  commit_all(repo_, "ignore x.env, untrack sub");
  init_repo(repo_ / "sub");
  commit_all(repo_ / "sub", "inner");
  write_file(repo_ / "a.txt", "pending\n");

  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", point}});
  ASSERT_TRUE(reply.is_object()) << reply.dump();
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["savedAuto"], true);
  EXPECT_FALSE(reply.contains("keptIgnored")) << reply.dump();
  EXPECT_EQ(read_file(repo_ / "a.txt"), "1\n");
  EXPECT_EQ(read_file(repo_ / "x.env"), "same\n");
  EXPECT_EQ(read_file(repo_ / "sub" / "f.txt"), "same too\n");
}

// A clean filter stores less than the file (here it drops the output lines of a notebook): the
// file's own bytes are copied before the restore overwrites it (work pending) or removes it (a
// clean work tree, back to a point without the file); a file whose filtered content is the
// point's is left as it stands, outputs and all.
TEST_F(RestoreWhole, TheRawBytesOfFilteredFilesAreCopiedFirst) {
  const struct {
    const char* name;
    const char* at_the_point;  ///< the notebook's raw bytes at the point, if it has one
    const char* raw;           ///< its raw bytes before the restore
    bool kept;
  } cases[] = {
      {"overwritten", "cell 1\n", "cell 2\noutput: 42\n", true},
      {"removed", nullptr, "cell 2\noutput: 42\n", true},
      {"left as it stands", "cell 1\noutput: 1\n", "cell 1\noutput: 2\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    init_repo(folder);
    write_file(folder / ".git" / "info" / "attributes", "*.ipynb filter=strip\n");
    git(folder, {"config", "filter.strip.clean", "sed /^output/d"});
    git(folder, {"config", "filter.strip.smudge", "cat"});
    write_file(folder / "a.txt", "1\n");
    if (c.at_the_point) write_file(folder / "nb.ipynb", c.at_the_point);
    const std::string point = commit_all(folder, "point");
    write_file(folder / "nb.ipynb", c.raw);
    if (!c.at_the_point) {
      commit_all(folder, "notebook");
      ASSERT_EQ(git_text(folder, {"status", "--porcelain"}), "");
    } else {
      write_file(folder / "a.txt", "pending\n");
    }

    const auto reply = invoke_json("backup_restore", {{"path", folder.string()}, {"hash", point}});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(read_file(folder / "a.txt"), "1\n");
    if (!c.kept) {
      EXPECT_FALSE(reply.contains("keptIgnored")) << reply.dump();
      EXPECT_EQ(read_file(folder / "nb.ipynb"), c.raw);
      continue;
    }
    ASSERT_EQ(reply["keptIgnored"], core::Json{"nb.ipynb"}) << reply.dump();
    EXPECT_EQ(read_file(fs::path(reply["keptIgnoredDir"].get<std::string>()) / "nb.ipynb"), c.raw);
    EXPECT_EQ(read_file(folder / "nb.ipynb"), c.at_the_point ? std::optional<std::string>("cell 1\n") : std::nullopt);
  }
}

// The write removes a folder that held an ignored file (the point has a file there), then fails:
// the way back makes the folder again and puts the copy back, and the reply is the failure's
// text alone.
TEST_F(RestoreWhole, TheWayBackPutsACopyBackWhereTheWriteRemovedItsFolder) {
  write_file(repo_ / ".gitignore", "*.log\n");
  write_file(repo_ / "a.txt", "1\n");
  write_file(repo_ / "x", "x at the point\n");
  const std::string point = commit_all(repo_, "one");
  fs::remove(repo_ / "x");
  write_file(repo_ / "x" / "t.txt", "t\n");
  const std::string two = commit_all(repo_, "two");
  write_file(repo_ / "x" / "debug.log", "only here\n");
  write_file(repo_ / "a.txt", "a pending\n");
  const auto files = work_tree_files(repo_);

  const auto reply = invoke_with_git_acting_on(root_, "*read-tree -u*", "\"$GIT\" \"$@\"; echo 'error: boom' >&2; exit 128",
                                               "backup_restore", {{"path", repo_.string()}, {"hash", point}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.text, "error: boom（还原未完成，目录保持原样）");
  EXPECT_EQ(work_tree_files(repo_), files);
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), two);
}

// With work pending, the files that the point lacks stay where they stand: a filtered file and
// the files of an embedded repository added since the point are neither copied nor named as
// copies, at the first restore or at the next.
TEST_F(RestoreWhole, FilesThatTheWriteLeavesInPlaceAreNotCopied) {
  write_file(repo_ / ".git" / "info" / "attributes", "*.dat filter=strip\n");
  git(repo_, {"config", "filter.strip.clean", "sed /^output/d"});
  git(repo_, {"config", "filter.strip.smudge", "cat"});
  write_file(repo_ / "a.txt", "1\n");
  const std::string point = commit_all(repo_, "one");
  write_file(repo_ / "big.dat", "cell\noutput: 42\n");
  write_file(repo_ / "emb" / "f.txt", "embedded\n");
  commit_all(repo_, "two");
  init_repo(repo_ / "emb");
  commit_all(repo_ / "emb", "inner");
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("restore " + std::to_string(round));
    write_file(repo_ / "a.txt", "pending " + std::to_string(round) + "\n");
    const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", point}});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["ok"], true);
    EXPECT_FALSE(reply.contains("keptIgnored")) << reply.dump();
    EXPECT_EQ(read_file(repo_ / "big.dat"), "cell\noutput: 42\n");
    EXPECT_EQ(read_file(repo_ / "emb" / "f.txt"), "embedded\n");
    EXPECT_EQ(read_file(repo_ / "a.txt"), "1\n");
    EXPECT_FALSE(fs::exists(repo_ / ".git" / "pellmar-kept") && !fs::is_empty(repo_ / ".git" / "pellmar-kept"));
  }
}

// A submodule that the point holds, later untracked and ignored: the write leaves its folder
// alone, so the restore neither copies it nor refuses.
TEST_F(RestoreWhole, AnIgnoredFolderWhereThePointHasASubmoduleIsLeftAlone) {
  write_file(repo_ / "a.txt", "1\n");
  init_repo(repo_ / "sm");
  write_file(repo_ / "sm" / "f.txt", "inner\n");
  commit_all(repo_ / "sm", "inner");
  const std::string point = commit_all(repo_, "one");
  ASSERT_EQ(git_text(repo_, {"ls-files", "-s", "sm"}).substr(0, 6), "160000");
  git(repo_, {"rm", "-q", "--cached", "sm"});
  write_file(repo_ / ".gitignore", "sm/\n");
  commit_all(repo_, "two");
  write_file(repo_ / "sm" / "f.txt", "inner, edited\n");
  write_file(repo_ / "a.txt", "a pending\n");

  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", point}});
  ASSERT_TRUE(reply.is_object()) << reply.dump();
  EXPECT_EQ(reply["ok"], true);
  EXPECT_FALSE(reply.contains("keptIgnored")) << reply.dump();
  EXPECT_EQ(read_file(repo_ / "sm" / "f.txt"), "inner, edited\n");
  EXPECT_EQ(read_file(repo_ / "a.txt"), "1\n");
}

// The restore's own git is killed while it writes the work tree, after it took the index's lock:
// that lock goes, the folder is put back, and the next backup records the work as it was. A lock
// that stood before the run keeps its text (the tests of left locks above).
TEST_F(RestoreWhole, ItsOwnGitKilledInTheWriteLeavesNoLock) {
  const Work work = make_work(repo_);
  const auto pending = pending_names(repo_);
  const fs::path lock = repo_ / ".git" / "index.lock";
  const std::string killed = "\"$GIT\" \"$@\" >/dev/null 2>&1; : > '" + lock.string() + "'; kill -KILL $$";

  const auto reply = invoke_with_git_acting_on(root_, "*read-tree -u*", killed, "backup_restore",
                                               {{"path", repo_.string()}, {"hash", work.one}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.text, "git 被信号 9 终止（还原未完成，目录保持原样）");
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(work_tree_files(repo_), work.files);
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), work.two);
  EXPECT_EQ(pending_names(repo_), pending);
  ASSERT_EQ(invoke_json("backup_commit", {{"path", repo_.string()}, {"message", "after"}})["committed"], true);
  EXPECT_EQ(git(repo_, {"show", "HEAD:a.txt"}).out, "a pending\n");
  EXPECT_EQ(git(repo_, {"show", "HEAD:b.txt"}).out, "b pending\n");
}

// The workspace is a subfolder of the repository and the write fails at the branch's last move:
// the way back puts back the whole work tree, the files outside the subfolder too.
TEST_F(RestoreWhole, FromASubfolderTheWayBackPutsBackTheWholeWorkTree) {
  write_file(repo_ / "top.txt", "1\n");
  write_file(repo_ / "sub" / "s.txt", "1\n");
  const std::string point = commit_all(repo_, "point");
  write_file(repo_ / "top.txt", "2\n");
  write_file(repo_ / "sub" / "s.txt", "2\n");
  const std::string head = commit_all(repo_, "two");
  write_file(repo_ / "top.txt", "top pending\n");
  const auto files = work_tree_files(repo_);

  const auto reply = invoke_with_git_acting_on(root_, "*update-ref -m 还原到*", "echo 'fatal: boom' >&2; exit 128",
                                               "backup_restore", {{"path", (repo_ / "sub").string()}, {"hash", point}});
  EXPECT_EQ(reply.text, "fatal: boom（还原未完成，目录保持原样）");
  EXPECT_EQ(work_tree_files(repo_), files);
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), head);
}

// lib/ became a repository of its own (packed, so its refs/heads and refs/tags folders are
// empty) where the point has a file lib; the write fails at the branch's last move. The folder
// put back is that repository, empty folders and all, the copy goes once it is back, and every
// backup command works on the workspace again; the next restore's copy is that repository too.
TEST_F(RestoreWhole, ANestedRepositoryIsKeptAndPutBackWhole) {
  write_file(repo_ / "a.txt", "1\n");
  write_file(repo_ / "lib", "lib was a file\n");
  const std::string point = commit_all(repo_, "point");
  fs::remove(repo_ / "lib");
  const std::string head = commit_all(repo_, "lib removed");
  init_repo(repo_ / "lib");
  for (int n = 1; n <= 3; ++n) {
    write_file(repo_ / "lib" / "f.txt", std::to_string(n) + "\n");
    commit_all(repo_ / "lib", "lib " + std::to_string(n));
  }
  git(repo_ / "lib", {"gc", "-q"});
  ASSERT_TRUE(fs::is_empty(repo_ / "lib" / ".git" / "refs" / "heads"));
  write_file(repo_ / "a.txt", "pending\n");
  const auto own_git_dir = [](const fs::path& folder) {
    return git(folder, {"rev-parse", "--absolute-git-dir"}, true).out;
  };

  const auto reply = invoke_with_git_acting_on(root_, "*update-ref -m 还原到*", "echo 'fatal: boom' >&2; exit 128",
                                               "backup_restore", {{"path", repo_.string()}, {"hash", point}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.text, "fatal: boom（还原未完成，目录保持原样）");
  EXPECT_TRUE(fs::is_empty(repo_ / ".git" / "pellmar-kept"));
  EXPECT_EQ(own_git_dir(repo_ / "lib"), (repo_ / "lib" / ".git").string() + "\n");
  EXPECT_EQ(git_text(repo_ / "lib", {"rev-list", "--count", "HEAD"}), "3");
  EXPECT_TRUE(fs::is_empty(repo_ / "lib" / ".git" / "refs" / "heads"));
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(read_file(repo_ / "a.txt"), "pending\n");
  EXPECT_EQ(invoke("backup_pending", {{"path", repo_.string()}}).kind, Reply::Kind::Text);
  const auto again = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", point}});
  ASSERT_TRUE(again.is_object());
  EXPECT_EQ(read_file(repo_ / "lib"), "lib was a file\n");
  const fs::path kept_again = again["keptIgnoredDir"].get<std::string>();
  EXPECT_EQ(own_git_dir(kept_again / "lib"), (kept_again / "lib" / ".git").string() + "\n");
  EXPECT_EQ(git_text(kept_again / "lib", {"rev-list", "--count", "HEAD"}), "3");
}

// The restore is killed while its git writes the work tree (git finishes alone): the user's own
// .env, which the point tracks with other text, is then only in the copies, and those are named
// before the write, in the shell log and in the automatic save's subject when there is one, which
// the history lists.
TEST_F(RestoreWhole, TheCopiesAreNamedBeforeTheWrite) {
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending ? "work pending" : "nothing pending");
    const fs::path folder = root_ / (pending ? "pending" : "clean");
    init_repo(folder);
    write_file(folder / "a.txt", "1\n");
    write_file(folder / ".env", "KEY=the point's\n");
    const std::string point = commit_all(folder, "point");
    write_file(folder / ".gitignore", ".env\n");
    git(folder, {"rm", "-q", "--cached", ".env"});
    commit_all(folder, "ignore .env");
    write_file(folder / ".env", "KEY=mine\n");
    if (pending) write_file(folder / "a.txt", "pending\n");
    fs::remove(kel_home() / "desktop-tandrel.log");

    const std::string killed = "\"$GIT\" \"$@\" >/dev/null 2>&1; kill -KILL \"$PPID\"; exit 1";
    invoke_with_git_acting_on(root_, "*read-tree -u*", killed, "backup_restore",
                              {{"path", folder.string()}, {"hash", point}});
    ASSERT_EQ(read_file(folder / ".env"), "KEY=the point's\n");
    const fs::path kept = fs::directory_iterator(folder / ".git" / "pellmar-kept")->path();
    EXPECT_EQ(read_file(kept / ".env"), "KEY=mine\n");
    const std::string short_id = git_text(folder, {"rev-parse", "--short", point});
    EXPECT_EQ(shell_log_messages(), std::vector<std::string>{"backup_restore: " + folder.string() + " -> " + short_id +
                                                             " (kept=" + kept.string() + ", files=1)"});
    if (!pending) continue;
    const auto history = invoke_json("backup_log", {{"path", folder.string()}});
    ASSERT_TRUE(history.is_array() && !history.empty());
    EXPECT_EQ(history[0]["subject"], "还原前自动保存（即将回滚到 " + short_id + "；另存的副本在 " +
                                         kept.lexically_relative(folder).string() + "）");
  }
}

// A repository whose own folder lies inside its work tree ("git init --separate-git-dir"): the
// writers refuse it (the GitHub sync, which backs up first, among them), and nothing of that
// folder is ever committed.
TEST_F(RestoreWhole, AGitFolderInsideTheWorkTreeIsRefused) {
  const fs::path folder = root_ / "ws";
  fs::create_directories(folder);
  git(folder, {"init", "-q", "-b", "main", "--separate-git-dir", (folder / "store").string()});
  write_file(folder / "a.txt", "1\n");
  git(folder, {"add", "a.txt"});
  git(folder, {"commit", "-q", "-m", "one"});
  const std::string head = git_text(folder, {"rev-parse", "HEAD"});
  write_file(folder / "a.txt", "2\n");
  const std::string refusal =
      "此目录的 Git 仓库文件夹 store 位于工作区之内，备份会把它当作普通文件提交；请把它移到工作区之外后再试";
  const std::string path = folder.string();
  const struct {
    const char* command;
    core::Json args;
  } cases[] = {
      {"backup_init", {{"path", path}}},
      {"backup_commit", {{"path", path}, {"message", "x"}}},
      {"backup_commit_selected", {{"path", path}, {"files", {"store/index", "a.txt"}}, {"message", "x"}, {"push", false}}},
      {"backup_restore", {{"path", path}, {"hash", head}}},
      {"backup_github_sync", {{"path", path}}},
  };
  for (const auto& c : cases) {
    const auto reply = invoke(c.command, c.args);
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.command;
    EXPECT_EQ(reply.text, refusal) << c.command;
  }
  EXPECT_EQ(git_text(folder, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(git_text(folder, {"ls-tree", "-r", "--name-only", "HEAD"}), "a.txt");
  EXPECT_EQ(read_file(folder / "a.txt"), "2\n");
}

}  // namespace
