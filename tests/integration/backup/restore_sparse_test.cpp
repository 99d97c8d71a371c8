// A sparse checkout stays sparse through a restore: the files outside its cone are neither
// written nor given up by the index's skip-worktree bits, whether the restore completes or
// fails and goes back.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

class RestoreSparse : public RepoTest {};

/// The index's entries below `folder` ("ls-files -v"), one "tag path" a line.
std::string tagged_entries(const fs::path& repo, const std::string& folder) {
  return git(repo, {"ls-files", "-v", "--", folder}).out;
}

// The cone holds in/ (and the files at the top); out/ is left out. The point holds other text
// for out/x.txt, a file out/gone.txt that the head lacks, and lacks out/since.txt; work in in/
// is pending, or nothing is. The restore writes the cone alone: out/ stays empty on disk and
// every entry of it keeps its bit, the point's new entry included. A failed restore leaves the
// repository as it found it.
TEST_F(RestoreSparse, FilesOutsideTheConeAreNeitherWrittenNorUnmarked) {
  for (const bool pending : {true, false}) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(pending ? "work pending, " : "nothing pending, ") +
                   (fails ? "the branch's last move fails" : "the restore completes"));
      const fs::path folder = root_ / (std::string(pending ? "pending-" : "clean-") + (fails ? "fails" : "completes"));
      init_repo(folder);
      write_file(folder / "top.txt", "top 1\n");
      write_file(folder / "in" / "a.txt", "a at the point\n");
      write_file(folder / "out" / "x.txt", "x at the point\n");
      write_file(folder / "out" / "gone.txt", "gone since\n");
      const std::string point = commit_all(folder, "point");
      write_file(folder / "in" / "a.txt", "a now\n");
      write_file(folder / "out" / "x.txt", "x now\n");
      fs::remove(folder / "out" / "gone.txt");
      write_file(folder / "out" / "since.txt", "since the point\n");
      commit_all(folder, "two");
      git(folder, {"sparse-checkout", "set", "--cone", "in"});
      ASSERT_FALSE(fs::exists(folder / "out" / "x.txt"));
      ASSERT_EQ(tagged_entries(folder, "out"), "S out/since.txt\nS out/x.txt\n");
      if (pending) {
        write_file(folder / "in" / "a.txt", "a pending\n");
        write_file(folder / "in" / "new.txt", "new\n");
      }
      const auto files_before = work_tree_files(folder);
      const std::string index_before = git(folder, {"ls-files", "-v", "-s"}).out;

      const core::Json args = {{"path", folder.string()}, {"hash", point}};
      if (fails) {
        const auto reply = invoke_with_git_acting_on(root_ / ("git-" + folder.filename().string()), "*update-ref -m 还原到*",
                                                     "echo 'fatal: boom' >&2; exit 128", "backup_restore", args);
        EXPECT_EQ(reply.kind, Reply::Kind::Error) << reply.text;
        EXPECT_EQ(work_tree_files(folder), files_before);
        EXPECT_EQ(git(folder, {"ls-files", "-v", "-s"}).out, index_before);
        continue;
      }
      const auto reply = invoke_json("backup_restore", args);
      ASSERT_TRUE(reply.is_object());
      EXPECT_EQ(reply["savedAuto"], pending);
      EXPECT_EQ(reply["revived"], pending ? core::Json{"in/new.txt"} : core::Json::array()) << reply.dump();
      EXPECT_FALSE(fs::exists(folder / "out") && !fs::is_empty(folder / "out")) << "a file outside the cone was written";
      EXPECT_EQ(tagged_entries(folder, "out"), "S out/gone.txt\nS out/x.txt\n");
      EXPECT_EQ(read_file(folder / "in" / "a.txt"), "a at the point\n");
      EXPECT_EQ(read_file(folder / "top.txt"), "top 1\n");
      EXPECT_EQ(git_text(folder, {"rev-parse", "HEAD"}), point);
      // Nothing outside the cone counts as pending, and the next backup leaves it as the point has it.
      EXPECT_EQ(git(folder, {"status", "--porcelain"}).out, pending ? "?? in/new.txt\n" : "");
      invoke("backup_commit", {{"path", folder.string()}, {"message", "after"}});
      EXPECT_EQ(git(folder, {"ls-tree", "-r", "--name-only", "HEAD", "--", "out"}).out, "out/gone.txt\nout/x.txt\n");
    }
  }
}

}  // namespace
