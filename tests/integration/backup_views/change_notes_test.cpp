// A comparison says what changed where git says something changed and no line shows it: a mode,
// a submodule's commit, a file that is new or gone but empty, a side that is absent, line ends
// only; and it says that more follows where a line or a hunk is cut. A name that is not UTF-8
// still opens its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"
#include "views_support.h"

namespace {
using namespace test_support;

// Both commands take the same arguments, so the tests loop over them and hold the pair view and
// the payload to one expectation.
class ChangeNotes : public RepoTest {
 protected:
  core::Json pair(const std::string& file, const std::string& from, const std::string& to,
                  const char* command = "backup_file_pair_diff") {
    return invoke_json(command, {{"path", repo_.string()}, {"file", file}, {"from", from}, {"to", to}});
  }
};

TEST_F(ChangeNotes, WhatChangedWithoutALineToShowIt) {
  write_file(repo_ / "run.sh", "echo hi\n");
  write_file(repo_ / "empty-gone.txt", "");
  write_file(repo_ / "sub-target.txt", "x\n");
  const std::string first = commit_all(repo_, "first");
  // A second commit object with the same tree, made without moving HEAD, gives sub another commit
  // to point at.
  const std::string other = git_text(repo_, {"commit-tree", "HEAD^{tree}", "-p", "HEAD", "-m", "other"});
  // Mode 160000 puts a submodule entry straight into the index, so no nested repository is needed.
  // Nothing exists at sub on disk: the plain commits below record the index as it stands, where
  // staging the whole work tree first would drop the entry.
  git(repo_, {"update-index", "--add", "--cacheinfo", "160000," + first + ",sub"});
  git(repo_, {"commit", "-q", "-m", "submodule"});
  const std::string second = git_text(repo_, {"rev-parse", "HEAD"});
  git(repo_, {"update-index", "--cacheinfo", "160000," + other + ",sub"});
  git(repo_, {"commit", "-q", "-m", "submodule moved"});
  const std::string third = git_text(repo_, {"rev-parse", "HEAD"});

  // Only the owner's execute bit changes, and git keeps no more of a file's permissions than that:
  // 100644 becomes 100755 while the text stays the same.
  std::filesystem::permissions(repo_ / "run.sh", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  git(repo_, {"rm", "-q", "empty-gone.txt"});
  write_file(repo_ / "staged-empty.txt", "");
  git(repo_, {"add", "staged-empty.txt"});
  // Like the staged file, this one is absent from HEAD and present on disk, but the index does not
  // know it; the two must read alike.
  write_file(repo_ / "loose-empty.txt", "");

  for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
    SCOPED_TRACE(command);
    core::Json mode = pair("run.sh", "HEAD", "WORKTREE", command);
    EXPECT_EQ(mode["mode"], core::Json({{"new", "100755"}, {"old", "100644"}}));
    EXPECT_EQ(mode["hunks"], core::Json::array());
    EXPECT_EQ(mode["right"]["lines"], core::Json({"echo hi"}));

    core::Json moved = pair("sub", second, third, command);
    // second holds sub at first and third holds it at other, so the reply names those two targets,
    // not the commits compared.
    EXPECT_EQ(moved["submodule"], core::Json({{"new", other}, {"old", first}}));
    core::Json added = pair("sub", first, second, command);
    EXPECT_EQ(added["submodule"], core::Json({{"new", first}, {"old", ""}}));
    // Equal targets leave the key out altogether.
    EXPECT_FALSE(pair("sub", third, third, command).contains("submodule"));

    for (const char* file : {"staged-empty.txt", "loose-empty.txt"}) {
      core::Json empty = pair(file, "HEAD", "WORKTREE", command);
      EXPECT_EQ(empty["left"], core::Json({{"label", git_text(repo_, {"rev-parse", "--short", "HEAD"})},
                                           {"lines", core::Json::array()}, {"missing", true}})) << file;
      // Equality of the whole object also shows that a present side has no missing key, which
      // keeps an empty file apart from an absent one.
      EXPECT_EQ(empty["right"], core::Json({{"label", "当前工作区"}, {"lines", core::Json::array()}})) << file;
    }
    core::Json gone = pair("empty-gone.txt", "HEAD", "WORKTREE", command);
    EXPECT_EQ(gone["left"].value("missing", false), false);
    EXPECT_EQ(gone["right"]["missing"], true);
    // A path that neither point knows still gets a view, with both sides missing, and not an
    // error.
    core::Json nowhere = pair("no-such.txt", "HEAD", "WORKTREE", command);
    EXPECT_EQ(nowhere["left"]["missing"], true);
    EXPECT_EQ(nowhere["right"]["missing"], true);
  }
}

TEST_F(ChangeNotes, ALineEndChangeIsMarkedAndNamed) {
  write_file(repo_ / "crlf.txt", "a\nb\nc\n");
  write_file(repo_ / "final.txt", "a\nb\n");
  write_file(repo_ / "mixed.txt", "a\nb\n");
  commit_all(repo_, "lf");
  write_file(repo_ / "crlf.txt", "a\r\nb\r\nc\r\n");
  write_file(repo_ / "final.txt", "a\nb");
  write_file(repo_ / "mixed.txt", "a\nB\r\n");
  const auto path = repo_.string();

  const struct {
    const char* file;
    const char* hunks;
    const char* note;  // the file diff's line after the hunk; none for a change of text
  } rows[] = {
      {"crlf.txt", R"([{"c":3,"eol":{"new":"CRLF","old":"LF"},"n":1,"o":1,"s":3}])", "… 以上改动只是换行符不同（LF → CRLF）"},
      {"final.txt", R"([{"c":1,"eol":{"new":"none","old":"LF"},"n":2,"o":2,"s":1}])",
       "… 以上改动只是换行符不同（LF → 无换行符）"},
      {"mixed.txt", R"([{"c":1,"n":2,"o":2,"s":1}])", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(pair(row.file, "HEAD", "WORKTREE")["hunks"], core::Json::parse(row.hunks));
    core::Json lines = invoke_json("backup_file_diff", {{"path", path}, {"file", row.file}})["lines"];
    std::size_t notes = 0;
    // Counted by the words that both notes share, so a note with any line-end names would be
    // caught in mixed.txt.
    for (const auto& line : lines) notes += line["s"].get<std::string>().starts_with("… 以上改动") ? 1 : 0;
    if (row.note) {
      EXPECT_EQ(lines.back(), core::Json({{"s", row.note}, {"t", "meta"}}));
      EXPECT_EQ(notes, 1u);
    } else {
      EXPECT_EQ(notes, 0u);
    }
  }
}

// A side that is absent differs from any present one; a cut line or a cut hunk says that more
// of it follows.
TEST_F(ChangeNotes, AnAbsentSideDiffersAndACutSaysMoreFollows) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string long_line = std::string(kMiB + kMiB / 5, 'x') + "\n";
  write_file(repo_ / "long.txt", long_line);
  commit_all(repo_, "one long line");
  std::string changed = long_line;
  // The change lies 1000 bytes past the first mebibyte of a line of about 1.2 MiB, so the parts
  // shown are equal on both sides; the hunk and lastCut have to tell that the sides differ further
  // on.
  changed[kMiB + 1000] = 'y';
  write_file(repo_ / "long.txt", changed);
  write_file(repo_ / "loose.log", numbered_lines(20000));
  std::string big;
  big.reserve(65 * kMiB + 64);
  for (std::size_t i = 0; big.size() < 65 * kMiB; ++i) big += "record " + std::to_string(i) + "\n";
  write_file(repo_ / "big.log", big);

  for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
    SCOPED_TRACE(command);
    core::Json cut = pair("long.txt", "HEAD", "WORKTREE", command);
    EXPECT_EQ(cut["hunks"], core::Json::parse(R"([{"c":1,"n":1,"o":1,"s":1}])"));
    EXPECT_EQ(cut["left"]["lastCut"], true);
    EXPECT_EQ(cut["right"]["lastCut"], true);
    EXPECT_EQ(cut["truncated"], true);

    core::Json loose = pair("loose.log", "HEAD", "WORKTREE", command);
    // The hunk counts all 20000 lines of the untracked file though only 6000 are sent, so
    // truncated has to be set.
    EXPECT_EQ(loose["hunks"], core::Json::parse(R"([{"c":0,"n":1,"o":0,"s":20000}])"));
    EXPECT_EQ(loose["right"]["lines"].size(), 6000u);
    EXPECT_EQ(loose["truncated"], true);

    core::Json large = pair("big.log", "HEAD", "WORKTREE", command);
    EXPECT_EQ(large["tooLarge"], true);
    EXPECT_EQ(large["differ"], true);
    // HEAD has no big.log: the absent side has size 0, and differ is true although no lines are
    // compared.
    EXPECT_EQ(large["left"]["size"], 0);
    EXPECT_EQ(large["right"]["size"], big.size());
  }
}

// A name that is not valid UTF-8 travels to the page as its lossy text; the views find the file
// that it stands for, unless more than one does.
TEST_F(ChangeNotes, ANameThatIsNotUtf8OpensItsFile) {
  write_file(repo_ / "caf\xe9.txt", "one\ntwo\n");
  // This name and the next turn into the same lossy text, for the refusal at the end. Neither file
  // changes after the commit, so the pending list holds just the caf file.
  write_file(repo_ / "x\xe8.txt", "x\n");
  write_file(repo_ / "x\xe9.txt", "x\n");
  commit_all(repo_, "latin-1 names");
  write_file(repo_ / "caf\xe9.txt", "one\n2\n");
  const auto path = repo_.string();

  const core::Json pending = invoke_json("backup_pending", {{"path", path}});
  ASSERT_EQ(pending["files"].size(), 1u);
  const std::string listed = pending["files"][0]["file"];
  // The single byte E9 became U+FFFD, whose UTF-8 form is EF BF BD. The lookups below send this
  // text back, so the test stops here if it differs.
  ASSERT_EQ(listed, "caf\xef\xbf\xbd.txt");
  for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
    core::Json view = pair(listed, "HEAD", "WORKTREE", command);
    EXPECT_EQ(view["file"], listed) << command;
    EXPECT_EQ(view["hunks"], core::Json::parse(R"([{"c":1,"n":2,"o":2,"s":1}])")) << command;
    EXPECT_EQ(view["right"]["lines"], core::Json({"one", "2"})) << command;
  }
  core::Json diff = invoke_json("backup_file_diff", {{"path", path}, {"file", listed}});
  std::string changes;
  for (const auto& line : diff["lines"]) {
    // Keeps the hunk header and the removed and added lines; the unchanged first line is context
    // and drops out.
    if (line["t"] != "ctx" && line["t"] != "meta") changes += line["s"].get<std::string>() + "|";
  }
  EXPECT_EQ(changes, "@@ -1,2 +1,2 @@|two|2|");

  // Either x file could stand for this name, so the command fails instead of picking one.
  const Reply ambiguous = invoke("backup_file_pair_diff", {{"path", path}, {"file", "x\xef\xbf\xbd.txt"},
                                                           {"from", "HEAD"}, {"to", "WORKTREE"}});
  EXPECT_FALSE(ambiguous.ok());
  EXPECT_EQ(ambiguous.text, "文件名不是有效的 UTF-8，且不止一个文件与之相符：x\xef\xbf\xbd.txt");
}

}  // namespace
