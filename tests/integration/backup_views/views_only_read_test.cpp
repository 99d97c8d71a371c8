// The views only read: no git run of a comparison or a list writes the index or takes its lock,
// also where git's own diff would refresh it (a file whose stat data changed but not its content),
// and what they list is what git's own diff lists for the same state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "views_support.h"

namespace {
using namespace test_support;

class ViewsOnlyRead : public RepoTest {
 protected:
  // Rewrites the file with the bytes it holds and another modification time: its stat data no
  // longer match the index, its content still does.
  void touch_only(const std::string& file) {
    const auto path = repo_ / file;
    const auto time = std::filesystem::last_write_time(path);
    write_file(path, read_file(path).value_or(""));
    std::filesystem::last_write_time(path, time - std::chrono::hours(1));
  }
};

TEST_F(ViewsOnlyRead, NoViewWritesOrLocksTheIndex) {
  write_file(repo_ / "a.txt", "a\n");
  write_file(repo_ / "b.txt", "b\n");
  write_file(repo_ / "c.txt", "c\n");
  const std::string first = commit_all(repo_, "first");
  write_file(repo_ / "b.txt", "b staged\n");
  git(repo_, {"add", "b.txt"});
  // The work tree's b.txt is the last backup's again, while the index holds the staged edit.
  write_file(repo_ / "b.txt", "b\n");
  touch_only("a.txt");
  write_file(repo_ / "c.txt", "c changed\n");
  write_file(repo_ / "d.txt", "d\n");
  const auto path = repo_.string();
  const auto index = repo_ / ".git" / "index";
  const std::string before = read_file(index).value_or("");

  const struct {
    const char* command;
    core::Json args;
  } views[] = {
      {"backup_file_diff", {{"path", path}, {"file", "a.txt"}}},
      {"backup_file_diff", {{"path", path}, {"file", "b.txt"}}},
      {"backup_file_diff", {{"path", path}, {"file", "c.txt"}}},
      {"backup_range_file_diff", {{"path", path}, {"from", "HEAD"}, {"to", "WORKTREE"}, {"file", "a.txt"}}},
      {"backup_range_file_diff", {{"path", path}, {"from", "HEAD"}, {"to", "WORKTREE"}, {"file", "b.txt"}}},
      {"backup_range_files", {{"path", path}, {"from", "HEAD"}, {"to", "WORKTREE"}}},
      {"backup_range_files", {{"path", path}, {"from", first}, {"to", "HEAD"}}},
      {"backup_file_pair_diff", {{"path", path}, {"file", "a.txt"}, {"from", "HEAD"}, {"to", "WORKTREE"}}},
      {"backup_file_pair_diff", {{"path", path}, {"file", "b.txt"}, {"from", first}, {"to", "WORKTREE"}}},
      {"backup_diff_payload", {{"path", path}, {"file", "a.txt"}, {"from", "HEAD"}, {"to", "WORKTREE"}}},
      {"backup_pending", {{"path", path}}},
  };
  for (const auto& view : views) {
    SCOPED_TRACE(std::string(view.command) + " " + view.args.dump());
    const Reply reply = invoke(view.command, view.args);
    EXPECT_TRUE(reply.ok()) << reply.text;
    EXPECT_TRUE(read_file(index).value_or("") == before) << "the index was written";
    EXPECT_FALSE(std::filesystem::exists(repo_ / ".git" / "index.lock"));
  }

  // What the views say of the untouched files is what git says.
  for (const char* file : {"a.txt", "b.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(invoke_json("backup_file_diff", {{"path", path}, {"file", file}})["lines"], core::Json::array());
    const core::Json pair =
        invoke_json("backup_file_pair_diff", {{"path", path}, {"file", file}, {"from", "HEAD"}, {"to", "WORKTREE"}});
    EXPECT_EQ(pair["hunks"], core::Json::array());
    EXPECT_EQ(pair["right"]["lines"], core::Json({std::string(1, file[0])}));
  }
  // The list of the work tree's changes names the files git's own diff names, and the new file.
  core::Json expected = core::Json::array();
  for (const auto& line : views_test::output_lines(git(repo_, {"diff", "--name-status", "HEAD"}).out)) {
    expected.push_back({{"file", line.substr(line.find('\t') + 1)}, {"status", line.substr(0, line.find('\t'))}});
  }
  expected.push_back({{"file", "d.txt"}, {"status", "A"}});
  EXPECT_EQ(expected.size(), 2u) << expected.dump();
  EXPECT_EQ(invoke_json("backup_range_files", {{"path", path}, {"from", "HEAD"}, {"to", "WORKTREE"}}),
            core::Json({{"files", expected}, {"worktree", true}}));
}

}  // namespace
