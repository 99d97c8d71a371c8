// A restore that fails once it has begun to change things takes the whole way back: the work
// tree, the index with every mark and bit, HEAD and the refs are as they were before it, the
// copies it made are gone again, and the text says that the folder is as it was. A file that git
// was told not to look at (assume-unchanged, skip-worktree) keeps its local edit under its mark,
// out of every backup.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

enum class Mark { AssumeUnchanged, SkipWorktree };
enum class PointHolds { Other, Lacking };
enum class WayBackFailure { EditDuringTheLastLook, FinalSwapFails, WriteOnAReadOnlyFolder };

struct MarkedCase {
  Mark mark;
  PointHolds at_point;
  bool pending;
  WayBackFailure failure;
  std::string name() const {
    const char* failures[] = {"an edit during the last look", "the final compare-and-swap fails",
                              "the write fails on a read-only folder"};
    return std::string(mark == Mark::AssumeUnchanged ? "assume-unchanged" : "skip-worktree") +
           (at_point == PointHolds::Other ? ", the point holds other text" : ", the point lacks it") +
           (pending ? ", work pending, " : ", nothing pending, ") + failures[static_cast<int>(failure)];
  }
};

constexpr const char* kToken = "TOKEN=ghp_REALSECRET\n";
constexpr const char* kFolderAsItWas = "（还原未完成，目录保持原样）";

/// What a repository looks like to git and to the user: the work tree, the index with its tags
/// and stages, the refs and the pending list.
struct RepositoryState {
  std::map<std::string, std::string> files;
  std::string index;
  std::string refs;
  std::string status;
  std::string diff;
};

RepositoryState state_of(const fs::path& folder) {
  return {work_tree_files(folder), git(folder, {"ls-files", "-v", "-s"}).out,
          git(folder, {"for-each-ref", "--format=%(refname) %(objectname)"}).out + git_text(folder, {"rev-parse", "HEAD"}),
          git(folder, {"status", "--porcelain"}).out, git(folder, {"diff", "--name-only"}).out};
}

/// Whether the restore's copies are all gone again: no kept folder holds anything.
bool no_copies_left(const fs::path& folder) {
  const fs::path kept = folder / ".git" / "pellmar-kept";
  return !fs::exists(kept) || fs::is_empty(kept);
}

/// The files the restore keeps in the repository's own folder while it runs: none of them stays.
std::vector<std::string> own_files_left(const fs::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder / ".git")) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".lock") && name != "pellmar-writer.lock") left.push_back(name);
    if (name.starts_with("pellmar-") && name != "pellmar-writer.lock" && name != "pellmar-kept") left.push_back(name);
  }
  return left;
}

class RestoreWayBack : public RepoTest {};

// local.env holds a real token that git is told not to look at (assume-unchanged or
// skip-worktree); the point holds other text for it or lacks it; work is pending or not. The
// restore fails in three ordinary ways: another program edits a file just before the write, the
// branch's last move fails, or the write meets a read-only folder. Each time the repository is
// as before, to the index's marks and the refs, no copy stays behind, the text says the folder
// is as it was, and the next backup leaves the token out.
TEST_F(RestoreWayBack, AMarkedFileIsAsBeforeAfterEveryFailure) {
  // The read-only folder is a read-only bind mount, which stops root too; it needs a mount
  // namespace of the test's own.
  const bool can_mount = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                         mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  std::vector<MarkedCase> cases;
  for (const auto mark : {Mark::AssumeUnchanged, Mark::SkipWorktree}) {
    for (const auto at_point : {PointHolds::Other, PointHolds::Lacking}) {
      for (const bool pending : {true, false}) {
        for (const auto failure :
             {WayBackFailure::EditDuringTheLastLook, WayBackFailure::FinalSwapFails, WayBackFailure::WriteOnAReadOnlyFolder}) {
          if (failure == WayBackFailure::WriteOnAReadOnlyFolder && !can_mount) continue;
          cases.push_back({mark, at_point, pending, failure});
        }
      }
    }
  }
  ASSERT_GE(cases.size(), 16u);
  side_by_side(cases.size(), [&](std::size_t at) {
    const MarkedCase& c = cases[at];
    SCOPED_TRACE(c.name());
    const fs::path folder = root_ / ("ws" + std::to_string(at));
    init_repo(folder);
    write_file(folder / "a.txt", "1\n");
    write_file(folder / "ro" / "b.txt", "b at the point\n");
    if (c.at_point == PointHolds::Other) write_file(folder / "local.env", "TOKEN=at the point\n");
    const std::string point = commit_all(folder, "point");
    write_file(folder / "a.txt", "2\n");
    write_file(folder / "ro" / "b.txt", "b\n");
    write_file(folder / "local.env", "TOKEN=placeholder\n");
    commit_all(folder, "two");
    git(folder, {"update-index", c.mark == Mark::AssumeUnchanged ? "--assume-unchanged" : "--skip-worktree",
                 "local.env"});
    write_file(folder / "local.env", kToken);
    if (c.pending) {
      write_file(folder / "a.txt", "pending\n");
      write_file(folder / "new.txt", "new\n");
    }
    RepositoryState before = state_of(folder);
    ASSERT_EQ(before.diff.find("local.env"), std::string::npos);

    const core::Json args = {{"path", folder.string()}, {"hash", point}};
    Reply reply;
    switch (c.failure) {
      case WayBackFailure::EditDuringTheLastLook:
        reply = invoke_with_git_acting_on(root_ / ("git" + std::to_string(at)), "*diff-files*",
                                          "printf 'meanwhile\\n' > a.txt; exec \"$GIT\" \"$@\"", "backup_restore", args);
        before.files["a.txt"] = "meanwhile\n";
        break;
      case WayBackFailure::FinalSwapFails:
        reply = invoke_with_git_acting_on(root_ / ("git" + std::to_string(at)), "*update-ref -m 还原到*",
                                          "echo 'fatal: boom' >&2; exit 128", "backup_restore", args);
        break;
      case WayBackFailure::WriteOnAReadOnlyFolder: {
        const std::string ro = (folder / "ro").string();
        ASSERT_EQ(mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
        reply = invoke("backup_restore", args);
        EXPECT_EQ(umount(ro.c_str()), 0);
        break;
      }
    }

    ASSERT_EQ(reply.kind, Reply::Kind::Error) << reply.text;
    switch (c.failure) {
      case WayBackFailure::EditDuringTheLastLook:
        EXPECT_EQ(reply.text, "还原已取消：还原期间文件 a.txt 被改动了，目录保持原样；请稍后再试");
        break;
      case WayBackFailure::FinalSwapFails:
        EXPECT_EQ(reply.text, std::string("fatal: boom") + kFolderAsItWas);
        break;
      case WayBackFailure::WriteOnAReadOnlyFolder:
        EXPECT_TRUE(reply.text.starts_with("error: unable to unlink old 'ro/b.txt'")) << reply.text;
        EXPECT_TRUE(reply.text.ends_with(kFolderAsItWas)) << reply.text;
        break;
    }
    const RepositoryState after = state_of(folder);
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.index, before.index);
    EXPECT_EQ(after.refs, before.refs);
    // The edit made meanwhile is the one change the pending list shows.
    if (c.failure != WayBackFailure::EditDuringTheLastLook) {
      EXPECT_EQ(after.status, before.status);
      EXPECT_EQ(after.diff, before.diff);
    } else {
      EXPECT_EQ(after.diff, "a.txt\n");
    }
    EXPECT_TRUE(no_copies_left(folder));
    EXPECT_EQ(own_files_left(folder), std::vector<std::string>{});

    invoke("backup_commit", {{"path", folder.string()}, {"message", "after"}});
    EXPECT_EQ(git(folder, {"log", "--all", "--format=%h %s", "-G", "ghp_REALSECRET"}).out, "") << "the token was backed up";
    EXPECT_EQ(read_file(folder / "local.env"), kToken);
  });
}

// With nothing pending the restore makes no save; a failure after its ref was set leaves no ref,
// and a ref that an earlier restore left on the same commit stays.
TEST_F(RestoreWayBack, ARefThatStoodBeforeStaysAndNoNewOneIsLeft) {
  for (const bool ref_before : {false, true}) {
    SCOPED_TRACE(ref_before ? "an earlier restore's ref on the head" : "no ref before");
    const fs::path folder = root_ / (ref_before ? "with-ref" : "without-ref");
    init_repo(folder);
    write_file(folder / "a.txt", "1\n");
    const std::string point = commit_all(folder, "point");
    write_file(folder / "a.txt", "2\n");
    const std::string head = commit_all(folder, "two");
    if (ref_before) git(folder, {"update-ref", "refs/backup/before-restore/" + head, head});
    const RepositoryState before = state_of(folder);

    const auto reply = invoke_with_git_acting_on(root_ / ("git-" + folder.filename().string()), "*update-ref -m 还原到*",
                                                 "echo 'fatal: boom' >&2; exit 128", "backup_restore",
                                                 {{"path", folder.string()}, {"hash", point}});
    EXPECT_EQ(reply.text, std::string("fatal: boom") + kFolderAsItWas);
    const RepositoryState after = state_of(folder);
    EXPECT_EQ(after.refs, before.refs);
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.index, before.index);
  }
}

}  // namespace
