/*
 * Runs the backup diff commands against small git repositories built on disk and compares the JSON
 * replies or error texts with fixed values. Most tests commit one state and then write another
 * that stays uncommitted, so the order of writes and commits decides what counts as a change. The
 * single-file command compares the disk with HEAD, while the range commands take two revisions, or
 * the word WORKTREE as the later point. The tests also pin the line limits, the refusal of
 * revision expressions, and the rule that a file argument names one path and is never a pattern.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace {
using namespace test_support;

class DiffViews : public RepoTest {
 protected:
  core::Json file_diff(const std::string& file) {
    // Suits calls that should succeed; tests of a refusal use invoke instead, because they need
    // the reply's ok flag and error text.
    return invoke_json("backup_file_diff", {{"path", repo_.string()}, {"file", file}});
  }
};

TEST_F(DiffViews, FileDiffOfAChangedTrackedFile) {
  write_file(repo_ / "a.txt", "one\ntwo\nthree\n");
  commit_all(repo_, "base");
  write_file(repo_ / "a.txt", "one\n2\nthree\n");

  const core::Json result = file_diff("a.txt");
  EXPECT_EQ(result["file"], "a.txt");
  EXPECT_EQ(result["untracked"], false);
  const core::Json& lines = result["lines"];
  // Nine entries are four header lines, the hunk line, then " one", "two", "2" and " three".
  // Context lines keep git's leading blank, while added and deleted lines lose their marker, since
  // the "t" field already tells them apart.
  ASSERT_EQ(lines.size(), 9u) << lines.dump(1);
  EXPECT_EQ(lines[0], core::Json({{"s", "diff --git a/a.txt b/a.txt"}, {"t", "meta"}}));
  EXPECT_EQ(lines[4], core::Json({{"s", "@@ -1,3 +1,3 @@"}, {"t", "hunk"}}));
  EXPECT_EQ(lines[5], core::Json({{"s", " one"}, {"t", "ctx"}}));
  EXPECT_EQ(lines[6], core::Json({{"s", "two"}, {"t", "del"}}));
  EXPECT_EQ(lines[7], core::Json({{"s", "2"}, {"t", "add"}}));

  // Unchanged and ignored files give no lines.
  write_file(repo_ / ".gitignore", "*.log\n");
  write_file(repo_ / "b.txt", "b\n");
  // This commit comes before x.log is written: b.txt must be unchanged against HEAD, and the
  // ignore rule must be in place so that x.log does not show as a new untracked file.
  commit_all(repo_, "more");
  write_file(repo_ / "x.log", "ignored\n");
  EXPECT_EQ(file_diff("b.txt")["lines"], core::Json::array());
  EXPECT_EQ(file_diff("x.log")["lines"], core::Json::array());
}

TEST_F(DiffViews, DiffLinesAreCutAtThreeThousand) {
  // Gives the repository a HEAD to compare with; without one the command fails, as the last test
  // of this fixture shows.
  commit_all(repo_, "empty base");
  // A staged new file diffs with six header lines before its content.
  const struct {
    std::size_t content_lines;
    // With six header lines, 2994 content lines make exactly 3000 entries and nothing is cut. 2995
    // make 3001, so the last one is dropped and the notice takes its place: the count is again
    // 3001, and only the text of the last entry shows that a cut was made.
    std::size_t entries;
    bool notice;
  } cases[] = {{2994, 3000, false}, {2995, 3001, true}};
  for (const auto& c : cases) {
    const std::string name = "new" + std::to_string(c.content_lines) + ".txt";
    write_file(repo_ / name, numbered_lines(c.content_lines));
    // Staging sends the file through git's diff. Left untracked, it would get the other form of
    // reply, with its own limit of 2000 lines.
    git(repo_, {"add", name});
    const core::Json lines = file_diff(name)["lines"];
    ASSERT_EQ(lines.size(), c.entries);
    EXPECT_EQ(lines[5]["t"], "hunk");
    EXPECT_EQ(lines[2999], core::Json({{"s", "line 2994"}, {"t", "add"}}));
    if (c.notice) {
      EXPECT_EQ(lines.back(),
                core::Json({{"s", "… 差异过大已截断（仅显示前 3000 行）"}, {"t", "meta"}}));
    }
  }
}

TEST_F(DiffViews, UntrackedFileIsShownAsNewUpToTwoThousandLines) {
  commit_all(repo_, "empty base");
  const struct {
    std::string name;
    std::size_t lines;
    // One heading comes before the content: 0 lines give 1 entry and 2000 give 2001. For 2001
    // lines the reply holds the heading, the first 2000 lines and a closing notice, 2002 in all.
    std::size_t entries;
  } cases[] = {{"empty.txt", 0, 1}, {"exact.txt", 2000, 2001}, {"long.txt", 2001, 2002}};
  for (const auto& c : cases) {
    write_file(repo_ / c.name, numbered_lines(c.lines));
    const core::Json result = file_diff(c.name);
    EXPECT_EQ(result["untracked"], true);
    const core::Json& lines = result["lines"];
    ASSERT_EQ(lines.size(), c.entries) << c.name;
    EXPECT_EQ(lines[0], core::Json({{"s", "@@ 新文件（未跟踪） @@"}, {"t", "hunk"}}));
    if (c.lines >= 2000) {
      EXPECT_EQ(lines[2000], core::Json({{"s", "line 2000"}, {"t", "add"}}));
    }
    if (c.lines > 2000) {
      EXPECT_EQ(lines.back(), core::Json({{"s", "@@ … 内容过长已截断 @@"}, {"t", "hunk"}}));
    }
  }

  // The blank and the non-ASCII letters must come through unquoted. The expected types follow from
  // a "+" put before each line: "++x" turns into "+++x", which has the form of a file header and
  // stays whole as meta, while "--y" turns into "+--y", an added line whose marker is taken off
  // again.
  write_file(repo_ / "日本語 ファイル.txt", "++x\n--y\n");
  const core::Json named = file_diff("日本語 ファイル.txt");
  EXPECT_EQ(named["untracked"], true);
  EXPECT_EQ(named["lines"], core::Json::parse(
      R"([{"s":"@@ 新文件（未跟踪） @@","t":"hunk"},{"s":"+++x","t":"meta"},{"s":"--y","t":"add"}])"));
}

TEST_F(DiffViews, UntrackedFileThatCannotBeReadAsText) {
  commit_all(repo_, "empty base");
  // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so decoding fails after "ok".
  write_file(repo_ / "bad.txt", std::string("ok\xff\xfe", 4));
  std::filesystem::create_directories(repo_ / "folder");
  // Git does not list empty folders, so the folder needs a file inside to appear as untracked at
  // all.
  write_file(repo_ / "folder" / "inner.txt", "x\n");
  std::filesystem::create_symlink("/etc/hostname", repo_ / "outside");

  const struct {
    std::string file;
    std::string error;
  } cases[] = {
      {"bad.txt", "读取文件失败：stream did not contain valid UTF-8"},
      {"folder", "读取文件失败：Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    const Reply reply = invoke("backup_file_diff", {{"path", repo_.string()}, {"file", c.file}});
    EXPECT_FALSE(reply.ok()) << c.file;
    EXPECT_EQ(reply.text, c.error) << c.file;
  }
  // A link is read as its own text, wherever it points; its target is never read.
  const core::Json link = invoke_json("backup_file_diff", {{"path", repo_.string()}, {"file", "outside"}});
  EXPECT_EQ(link["lines"], core::Json::parse(R"([{"s":"@@ 新文件（未跟踪） @@","t":"hunk"},{"s":"/etc/hostname","t":"add"}])"));
}

TEST_F(DiffViews, RangeFilesBetweenRevisionsAndAgainstTheWorkTree) {
  write_file(repo_ / "a.txt", "a\n");
  write_file(repo_ / "b.txt", "b\n");
  const std::string first = commit_all(repo_, "first");
  write_file(repo_ / "a.txt", "A\n");
  // A move without an edit keeps the content identical, which is why the status below is R100, a
  // rename with full similarity.
  git(repo_, {"mv", "b.txt", "c.txt"});
  const std::string second = commit_all(repo_, "second");

  const core::Json range =
      invoke_json("backup_range_files", {{"path", repo_.string()}, {"from", first}, {"to", second}});
  EXPECT_EQ(range, core::Json::parse(R"({"files":[{"file":"a.txt","status":"M"},
      {"file":"c.txt","oldFile":"b.txt","status":"R100"}],"worktree":false})"));

  write_file(repo_ / "c.txt", "changed\n");
  write_file(repo_ / "新.txt", "new\n");
  // The untracked file is listed as added. a.txt is absent although it differs between the first
  // commit and the disk, because the comparison starts at HEAD even when `from` names the first
  // commit.
  const core::Json expected = core::Json::parse(
      R"({"files":[{"file":"c.txt","status":"M"},{"file":"新.txt","status":"A"}],"worktree":true})");
  for (const std::string& from : {first, std::string("HEAD")}) {
    // The blanks around WORKTREE are deliberate: the word must be recognised after trimming.
    EXPECT_EQ(invoke_json("backup_range_files",
                      {{"path", repo_.string()}, {"from", from}, {"to", " WORKTREE "}}),
              expected);
  }
}

TEST_F(DiffViews, RangeFileDiff) {
  write_file(repo_ / "a.txt", "one\n");
  const std::string first = commit_all(repo_, "first");
  write_file(repo_ / "a.txt", "two\n");
  const std::string second = commit_all(repo_, "second");
  // Each of the three states has its own word, so the changed lines tell which two states were
  // compared.
  write_file(repo_ / "a.txt", "three\n");

  // Reduces a reply to its added and deleted lines, such as "del:one add:two ", leaving out the
  // header lines, whose blob hashes would only clutter the comparison.
  const auto changed_lines = [&](const std::string& from, const std::string& to) {
    const core::Json result = invoke_json(
        "backup_range_file_diff",
        {{"path", repo_.string()}, {"from", from}, {"to", to}, {"file", "a.txt"}});
    EXPECT_EQ(result["file"], "a.txt");
    std::string changes;
    for (const auto& line : result["lines"]) {
      if (line["t"] == "add" || line["t"] == "del") {
        changes += line["t"].get<std::string>() + ":" + line["s"].get<std::string>() + " ";
      }
    }
    return changes;
  };
  EXPECT_EQ(changed_lines(first, second), "del:one add:two ");
  // The work-tree case compares HEAD with the disk, whatever `from` names.
  EXPECT_EQ(changed_lines(first, "WORKTREE"), "del:two add:three ");
}

TEST_F(DiffViews, RangeFailures) {
  write_file(repo_ / "a.txt", "a\n");
  commit_all(repo_, "first");
  const struct {
    const char* command;
    std::string path;
    std::string from;
    std::string to;
    // A revision is refused by its form, even where it would resolve, as main^ could in a longer
    // history. `from` is checked with WORKTREE too, although its value does not affect that
    // comparison.
    std::string error;
  } cases[] = {
      {"backup_range_files", repo_.string(), "HEAD~1", "WORKTREE", "无效的提交号"},
      {"backup_range_files", repo_.string(), "HEAD", "main^", "无效的提交号"},
      {"backup_range_files", repo_.string(), "HEAD", "a..b", "无效的提交号"},
      {"backup_range_files", root_.str(), "HEAD", "WORKTREE", "此目录还没有开启代码备份"},
      {"backup_range_file_diff", repo_.string(), "HEAD~1", "WORKTREE", "无效的提交号"},
      {"backup_range_file_diff", repo_.string(), "HEAD", "--output=x", "无效的提交号"},
      {"backup_range_file_diff", (root_.path() / "no").string(), "HEAD", "HEAD",
       "此目录还没有开启代码备份"},
  };
  for (const auto& c : cases) {
    const Reply reply = invoke(c.command, {{"path", c.path}, {"from", c.from}, {"to", c.to},
                                           {"file", "a.txt"}});
    EXPECT_FALSE(reply.ok()) << c.command << " " << c.from << " " << c.to;
    EXPECT_EQ(reply.text, c.error) << c.command << " " << c.from << " " << c.to;
  }
  // Taken as an option by git diff, --output=x would have written the diff to a file named x.
  EXPECT_FALSE(std::filesystem::exists(repo_ / "x"));
}

TEST_F(DiffViews, WithoutCommitsHeadDoesNotResolve) {
  write_file(repo_ / "a.txt", "a\n");
  // Staged, the file is no longer untracked, so it has to be compared with a HEAD that does not
  // exist yet. The error expected below is git's own message, passed on unchanged.
  git(repo_, {"add", "a.txt"});
  const Reply reply = invoke("backup_file_diff", {{"path", repo_.string()}, {"file", "a.txt"}});
  EXPECT_FALSE(reply.ok());
  EXPECT_EQ(reply.text, "fatal: bad revision 'HEAD'");
}

}  // namespace

namespace {
using namespace test_support;

class LiteralNames : public RepoTest {};

// A file argument is one file's path: the names that git's pathspec magic would read as patterns
// ("[ab].txt" matching a.txt and b.txt, ":(glob)*" matching every file) show only their own file.
TEST_F(LiteralNames, PatternLikeNamesShowOnlyTheirOwnFile) {
  write_file(repo_ / "a.txt", "a\n");
  write_file(repo_ / "b.txt", "b\n");
  // These two files really exist and stay the same after the first commit, so their own diff is
  // empty. a.txt and b.txt change at every step, so any line in a reply would mean that the name
  // was read as a pattern.
  write_file(repo_ / "[ab].txt", "unchanged\n");
  write_file(repo_ / "*", "unchanged too\n");
  const std::string first = commit_all(repo_, "one");
  write_file(repo_ / "a.txt", "a2\n");
  write_file(repo_ / "b.txt", "b2\n");
  const std::string second = commit_all(repo_, "two");
  write_file(repo_ / "a.txt", "a3\n");
  write_file(repo_ / "b.txt", "b3\n");
  // An untracked file that "*" and "?.txt" would match as patterns; `untracked` must stay false
  // for both.
  write_file(repo_ / "c.txt", "untracked\n");

  const std::string path = repo_.string();
  // The last two names belong to no file at all and must give empty results rather than an error.
  for (const std::string file : {"[ab].txt", "*", ":(glob)*", "?.txt"}) {
    SCOPED_TRACE(file);
    const auto diff = invoke_json("backup_file_diff", {{"path", path}, {"file", file}});
    EXPECT_EQ(diff["lines"], core::Json::array()) << diff.dump();
    EXPECT_EQ(diff["untracked"], false);
    for (const std::string& to : {second, std::string("WORKTREE")}) {
      const auto range = invoke_json("backup_range_file_diff",
                                     {{"path", path}, {"from", first}, {"to", to}, {"file", file}});
      EXPECT_EQ(range["lines"], core::Json::array()) << to << " " << range.dump();
      const auto pair = invoke_json("backup_file_pair_diff",
                                    {{"path", path}, {"file", file}, {"from", first}, {"to", to}});
      EXPECT_EQ(pair["hunks"], core::Json::array()) << to << " " << pair.dump();
    }
  }
}


// A file whose path becomes a folder is gone at that point: the folder's files are no part of it,
// whatever the name would match as a pattern.
TEST_F(LiteralNames, AFolderOfTheSameNameIsNoPartOfTheFile) {
  for (const std::string name : {"slot", "s[1]*?"}) {
    write_file(repo_ / name, "file\n");
  }
  const std::string first = commit_all(repo_, "files");
  for (const std::string name : {"slot", "s[1]*?"}) {
    // A path cannot be a file and a folder at once, so the file has to go before write_file can
    // create the folder in its place.
    std::filesystem::remove(repo_ / name);
    write_file(repo_ / name / "inner.txt", "inner\n");
  }
  const std::string second = commit_all(repo_, "folders");
  for (const std::string name : {"slot", "s[1]*?"}) {
    SCOPED_TRACE(name);
    const auto pair = invoke_json("backup_file_pair_diff",
                                  {{"path", repo_.string()}, {"file", name}, {"from", first}, {"to", second}});
    // The one hunk takes away the file's single line. The second commit does hold inner.txt under
    // the same name, but the right side must count as missing instead of showing anything from the
    // folder.
    EXPECT_EQ(pair["hunks"], core::Json::parse(R"([{"c":1,"n":0,"o":1,"s":0}])")) << pair.dump();
    EXPECT_EQ(pair["left"]["lines"], core::Json({"file"}));
    EXPECT_EQ(pair["right"]["missing"], true);
  }
}

}  // namespace
