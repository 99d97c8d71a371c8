// The settings and environment variables that change git's hunks (the diff algorithm, the
// indent heuristic, GIT_DIFF_OPTS, rename detection) leave the views as git's defaults give
// them: the hunks, sides and lines beside git's own diff run with its defaults; a rename the
// list names is compared as that rename.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "views_support.h"

namespace {
using namespace test_support;

std::string lines_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

class NeutralSettings : public RepoTest {};

TEST_F(NeutralSettings, SettingsThatChangeHunksLeaveTheViewsAsGitsDefaults) {
  // Files whose hunks differ under the settings below: myers against patience and histogram,
  // with the indent heuristic and without it, three lines of context against more.
  const struct {
    const char* file;
    std::string before;
    std::string after;
  } files[] = {
      {"algorithm.txt", lines_of({"b", "c", "c", "b", "b", "b", "b", "d", "c", "a"}),
       lines_of({"c", "d", "b", "b", "c", "a", "c", "c", "a", "c"})},
      {"indent.txt", lines_of({"  y", "{", "}", "{", "  z", "  y", "{", "  z"}),
       lines_of({"  y", "{", "}", "{", "  z", "  z", "  y", "{", "  z"})},
      {"context.txt", numbered_lines(40),
       [] {
         std::string text = numbered_lines(40);
         return text.replace(text.find("line 20\n"), 8, "line twenty\n");
       }()},
  };
  for (const auto& f : files) write_file(repo_ / f.file, f.before);
  commit_all(repo_, "files");
  for (const auto& f : files) write_file(repo_ / f.file, f.after);
  const auto path = repo_.string();

  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> config;
    std::vector<std::pair<std::string, std::string>> env;
  } settings[] = {
      {"diff.algorithm=patience", {{"diff.algorithm", "patience"}}, {}},
      {"diff.algorithm=histogram", {{"diff.algorithm", "histogram"}}, {}},
      {"diff.indentHeuristic=false", {{"diff.indentHeuristic", "false"}}, {}},
      {"GIT_DIFF_OPTS=--unified=5", {}, {{"GIT_DIFF_OPTS", "--unified=5"}}},
      {"GIT_DIFF_OPTS=-u9", {}, {{"GIT_DIFF_OPTS", "-u9"}}},
  };
  for (const auto& setting : settings) {
    SCOPED_TRACE(setting.name);
    for (const auto& [key, value] : setting.config) git(repo_, {"config", key, value});
    for (const auto& f : files) {
      SCOPED_TRACE(f.file);
      const auto expected = views_test::gits_comparison(repo_, {"HEAD"}, {f.file});
      ASSERT_TRUE(expected.sides.has_value());
      for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
        const Reply reply =
            invoke(command, {{"path", path}, {"file", f.file}, {"from", "HEAD"}, {"to", "WORKTREE"}}, setting.env);
        ASSERT_TRUE(reply.ok()) << reply.text;
        const core::Json view = core::Json::parse(reply.text);
        EXPECT_EQ(view["hunks"], expected.hunks) << command;
        EXPECT_EQ(view["right"]["lines"], core::Json(expected.sides->right)) << command;
      }
      const std::string unified = views_test::gits_diff(repo_, {"-U3"}, {"HEAD"}, {f.file});
      for (const auto& [command, args] :
           {std::pair{"backup_file_diff", core::Json{{"path", path}, {"file", f.file}}},
            std::pair{"backup_range_file_diff",
                      core::Json{{"path", path}, {"from", "HEAD"}, {"to", "WORKTREE"}, {"file", f.file}}}}) {
        const Reply reply = invoke(command, args, setting.env);
        ASSERT_TRUE(reply.ok()) << reply.text;
        views_test::expect_gits_unified_diff(core::Json::parse(reply.text)["lines"], unified);
      }
    }
    for (const auto& [key, value] : setting.config) git(repo_, {"config", "--unset", key});
  }
}

// The pending list names a rename by the status's rename detection; the views compare the two
// paths as that rename, whatever the diff's own setting says.
TEST_F(NeutralSettings, ARenameTheListNamesIsComparedAsThatRename) {
  write_file(repo_ / "old.txt", numbered_lines(30));
  commit_all(repo_, "old");
  git(repo_, {"mv", "old.txt", "new.txt"});
  std::string edited = numbered_lines(30);
  write_file(repo_ / "new.txt", edited.replace(edited.find("line 15\n"), 8, "line fifteen\n"));
  git(repo_, {"add", "new.txt"});
  git(repo_, {"config", "diff.renames", "false"});
  git(repo_, {"config", "status.renames", "true"});
  const auto path = repo_.string();

  const core::Json pending = invoke_json("backup_pending", {{"path", path}});
  core::Json entry;
  for (const auto& file : pending["files"]) {
    if (file["file"] == "new.txt") entry = file;
  }
  ASSERT_EQ(entry.value("oldFile", ""), "old.txt") << pending.dump();

  const auto expected = views_test::gits_comparison(repo_, {"HEAD"}, {"old.txt", "new.txt"}, {"-M"});
  EXPECT_EQ(expected.hunks, core::Json::parse(R"([{"c":1,"n":15,"o":15,"s":1}])"));
  for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
    const core::Json view = invoke_json(
        command, {{"path", path}, {"file", "new.txt"}, {"oldFile", "old.txt"}, {"from", "HEAD"}, {"to", "WORKTREE"}});
    EXPECT_EQ(view["hunks"], expected.hunks) << command;
    EXPECT_EQ(view["left"]["lines"], core::Json(expected.sides->left)) << command;
    EXPECT_EQ(view["right"]["lines"], core::Json(expected.sides->right)) << command;
  }
  views_test::expect_gits_unified_diff(
      invoke_json("backup_file_diff", {{"path", path}, {"file", "new.txt"}, {"oldFile", "old.txt"}})["lines"],
      views_test::gits_diff(repo_, {"-M", "-U3"}, {"HEAD"}, {"old.txt", "new.txt"}));
}

}  // namespace
