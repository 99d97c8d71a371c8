// A link where the backup point has a folder is a file that the restore replaces, as git does:
// none of the restore's looks at the work tree goes through it, so the link's target is never
// read, copied or changed, also when it lies outside the workspace.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

class RestoreLinks : public RepoTest {};

// The point has docs/a.md; later docs became a link, to a folder of the workspace (backed up,
// nothing pending) or to another project outside it (pending). The restore writes the point's
// folder in the link's place; the link's text is in the backup or the automatic save, and what
// it pointed at is neither copied nor changed.
TEST_F(RestoreLinks, ALinkWhereThePointHasAFolderIsReplacedWithoutBeingFollowed) {
  const fs::path outside = root_ / "other-project";
  init_repo(outside);
  write_file(outside / "a.md", "another project's a.md\n");
  commit_all(outside, "theirs");
  const auto outside_files = work_tree_files(outside);
  const struct {
    const char* name;
    std::string link_to;
    bool pending;
  } cases[] = {
      {"a folder of the workspace", "docs-v2", false},
      {"another project", outside.string(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    init_repo(folder);
    write_file(folder / "docs" / "a.md", "a at the point\n");
    const std::string point = commit_all(folder, "point");
    fs::remove_all(folder / "docs");
    write_file(folder / "docs-v2" / "a.md", "a, second version\n");
    fs::create_directory_symlink(c.link_to, folder / "docs");
    if (!c.pending) commit_all(folder, "docs moved");
    const std::string head = git_text(folder, {"rev-parse", "HEAD"});

    const auto reply = invoke_json("backup_restore", {{"path", folder.string()}, {"hash", point}});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["ok"], true);
    EXPECT_FALSE(reply.contains("keptIgnored")) << reply.dump();
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder / "docs")));
    EXPECT_EQ(read_file(folder / "docs" / "a.md"), "a at the point\n");
    const std::string keeper = c.pending ? reply["savedHash"].get<std::string>() : head;
    EXPECT_EQ(git(folder, {"cat-file", "blob", keeper + ":docs"}).out, c.link_to);
    EXPECT_EQ(git(folder, {"show", keeper + ":docs-v2/a.md"}).out, "a, second version\n");
    EXPECT_EQ(work_tree_files(outside), outside_files);
    EXPECT_EQ(git_text(outside, {"status", "--porcelain"}), "");
  }
}

// The way back puts a copy back under a folder that another program turned into a link to a
// folder outside the workspace meanwhile: the link makes way for the folder, and nothing outside
// is changed.
TEST_F(RestoreLinks, TheWayBackNeverWritesThroughALink) {
  const fs::path outside = root_ / "outside";
  write_file(outside / "x.log", "outside's own\n");
  write_file(repo_ / ".gitignore", "*.log\n");
  write_file(repo_ / "a.txt", "1\n");
  write_file(repo_ / "d" / "x.log", "x at the point\n");
  git(repo_, {"add", "-f", "d/x.log"});
  const std::string point = commit_all(repo_, "point");
  git(repo_, {"rm", "-q", "--cached", "d/x.log"});
  const std::string head = commit_all(repo_, "x.log ignored");
  write_file(repo_ / "d" / "x.log", "mine, only here\n");
  write_file(repo_ / "a.txt", "pending\n");

  const std::string relink = "rm -rf d && ln -s '" + outside.string() + "' d; echo 'fatal: boom' >&2; exit 128";
  const auto reply = invoke_with_git_acting_on(root_, "*update-ref -m 还原到*", relink, "backup_restore",
                                               {{"path", repo_.string()}, {"hash", point}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_EQ(reply.text, "fatal: boom（还原未完成，目录保持原样）");
  EXPECT_EQ(read_file(outside / "x.log"), "outside's own\n");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(repo_ / "d")));
  EXPECT_EQ(read_file(repo_ / "d" / "x.log"), "mine, only here\n");
  EXPECT_EQ(read_file(repo_ / "a.txt"), "pending\n");
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), head);
}

}  // namespace

namespace {
namespace fs = std::filesystem;
using namespace test_support;

// Under core.ignoreStat git trusts every entry, links among them, so the restore compares each
// link itself; the git runs that takes are as many for 500 tracked links as for 5.
TEST(RestoreLinkCount, GitRunsDoNotGrowWithTheLinks) {
  TempDir root;
  isolate_environment(root);
  std::map<int, int> runs;
  for (const int links : {5, 500}) {
    const fs::path folder = root / ("links" + std::to_string(links));
    init_repo(folder);
    git(folder, {"config", "core.ignoreStat", "true"});
    write_file(folder / "a.txt", "1\n");
    for (int i = 0; i < links; ++i) {
      fs::create_directories(folder / "links");
      fs::create_symlink("../a.txt", folder / "links" / ("l" + std::to_string(i)));
    }
    const std::string point = commit_all(folder, "point");
    // Git trusts what it wrote: the change is given to it by name.
    write_file(folder / "a.txt", "2\n");
    git(folder, {"update-index", "--no-assume-unchanged", "--", "a.txt"});
    git(folder, {"update-index", "--", "a.txt"});
    git(folder, {"commit", "-q", "-m", "two"});
    ASSERT_EQ(git_text(folder, {"show", "HEAD:a.txt"}), "2");
    write_file(folder / "new.txt", "new\n");
    runs[links] = invoke_with_git_acting_at(root / ("git" + std::to_string(links)), 0, "", "backup_restore",
                                            {{"path", folder.string()}, {"hash", point}});
    EXPECT_EQ(read_file(folder / "a.txt"), "1\n");
    EXPECT_EQ(read_file(folder / "new.txt"), "new\n");
    EXPECT_EQ(git_text(folder, {"rev-parse", "HEAD"}), point);
  }
  EXPECT_EQ(runs[500], runs[5]);
}

}  // namespace
