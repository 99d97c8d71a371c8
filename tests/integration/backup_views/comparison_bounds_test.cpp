// Each side of every comparison is bounded in bytes beside its lines: a side beyond 1 MiB keeps
// its first part, no line sent is longer, and no more of a file or of git's output is read than
// that part needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "views_support.h"

namespace {
using namespace test_support;

constexpr std::size_t kBound = 1024 * 1024;
const std::string kDiffCut = "… 差异过大已截断（仅显示前 1 MiB）";
const std::string kCutMark = "…（此行过长，已截断）";

class ComparisonBounds : public RepoTest {
 protected:
  core::Json pair_args(const std::string& file, const std::string& from, const std::string& to) {
    return {{"path", repo_.string()}, {"file", file}, {"from", from}, {"to", to}};
  }
  // The lines of a side, and the view's truncation, as one value to compare.
  static core::Json sides(const core::Json& view) {
    return {view["left"]["lines"], view["right"]["lines"], view["truncated"]};
  }
  // git's own diff of the file against the work tree from a shell, with `options`.
  std::string gits_diff(const std::vector<std::string>& options, const std::string& file) {
    return views_test::gits_diff(repo_, options, {"HEAD"}, {file});
  }
  // The ranges of git's zero-context diff of the whole file, as the pair view gives them.
  core::Json gits_hunks(const std::string& file) { return views_test::hunks_of(gits_diff({"-U0"}, file)); }
  // The file diff's lines are git's own -U3 diff of the whole file, as far as they are shown.
  void expect_gits_unified_diff(const core::Json& lines, const std::string& file) {
    views_test::expect_gits_unified_diff(lines, gits_diff({"-U3"}, file));
  }
};

TEST_F(ComparisonBounds, PairSidesKeepTheirFirstMebibyte) {
  // Lines of 65,535 bytes and a line feed: sixteen of them fill the bound exactly.
  const std::string wide_line(65535, 'w');
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += wide_line + "\n";
  write_file(repo_ / "exact.txt", std::string(kBound, 'x'));
  write_file(repo_ / "over.txt", std::string(kBound + 1, 'x'));
  write_file(repo_ / "wide.txt", wide);
  commit_all(repo_, "long lines");
  write_file(repo_ / "exact.txt", std::string(kBound, 'y'));
  // The bound falls inside the last character, which is left out whole.
  write_file(repo_ / "over.txt", "y" + std::string(kBound - 2, 'x') + "鹿");

  const core::Json exact = invoke_json("backup_file_pair_diff", pair_args("exact.txt", "HEAD", "WORKTREE"));
  EXPECT_TRUE(sides(exact) == core::Json({{std::string(kBound, 'x')}, {std::string(kBound, 'y')}, false}));

  const core::Json over = invoke_json("backup_file_pair_diff", pair_args("over.txt", "HEAD", "WORKTREE"));
  EXPECT_TRUE(sides(over) == core::Json({{std::string(kBound, 'x') + kCutMark}, {"y" + std::string(kBound - 2, 'x') + kCutMark}, true}));
  EXPECT_EQ(over["hunks"], core::Json::parse(R"([{"c":1,"n":1,"o":1,"s":1}])"));

  // Cut right after a line feed: the sixteen whole lines, and no empty seventeenth.
  const core::Json cut = invoke_json("backup_diff_payload", pair_args("wide.txt", "HEAD", "WORKTREE"));
  const core::Json sixteen(std::vector<std::string>(16, wide_line));
  EXPECT_TRUE(sides(cut) == core::Json({sixteen, sixteen, true}));
  EXPECT_EQ(cut["hunks"], core::Json::array());
}

TEST_F(ComparisonBounds, UnifiedDiffsKeepTheirFirstMebibyte) {
  const std::size_t size = kBound + kBound / 2;
  write_file(repo_ / "long.txt", std::string(size, 'x') + "\n");
  const std::string first = commit_all(repo_, "one long line");
  write_file(repo_ / "long.txt", std::string(size, 'y') + "\n");
  write_file(repo_ / "exact.txt", std::string(kBound, 'u'));
  write_file(repo_ / "over.txt", std::string(kBound + 1, 'u'));
  const auto path = repo_.string();

  // git's diff holds the old line and then the new one: the first part ends inside the old one.
  const auto check_cut = [&](const core::Json& lines, const std::string& what) {
    ASSERT_EQ(lines.size(), 7u) << what;
    EXPECT_EQ(lines[4], core::Json({{"s", "@@ -1 +1 @@"}, {"t", "hunk"}})) << what;
    EXPECT_EQ(lines[5]["t"], "del") << what;
    const std::string removed = lines[5]["s"];
    EXPECT_EQ(removed, std::string(removed.size(), 'x')) << what;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < 6; ++i) shown += lines[i]["s"].get<std::string>().size() + 1;
    EXPECT_EQ(shown, kBound) << what;  // each line's sign or line feed counted with it
    EXPECT_EQ(lines[6], core::Json({{"s", kDiffCut}, {"t", "meta"}})) << what;
  };
  check_cut(invoke_json("backup_file_diff", {{"path", path}, {"file", "long.txt"}})["lines"], "file diff");
  check_cut(invoke_json("backup_range_file_diff", {{"path", path}, {"from", "HEAD"}, {"to", "WORKTREE"}, {"file", "long.txt"}})["lines"],
            "range to the work tree");

  // An untracked file's content is cut at the bound, with the notice of a cut content.
  const core::Json exact = invoke_json("backup_file_diff", {{"path", path}, {"file", "exact.txt"}});
  EXPECT_EQ(exact["lines"], core::Json({{{"s", "@@ 新文件（未跟踪） @@"}, {"t", "hunk"}},
                                        {{"s", std::string(kBound, 'u')}, {"t", "add"}}}));
  const core::Json over = invoke_json("backup_file_diff", {{"path", path}, {"file", "over.txt"}});
  EXPECT_EQ(over["lines"], core::Json({{{"s", "@@ 新文件（未跟踪） @@"}, {"t", "hunk"}},
                                       {{"s", std::string(kBound, 'u')}, {"t", "add"}},
                                       {{"s", "@@ … 内容过长已截断 @@"}, {"t", "hunk"}}}));

  const std::string second = commit_all(repo_, "changed");
  check_cut(invoke_json("backup_range_file_diff", {{"path", path}, {"from", first}, {"to", second}, {"file", "long.txt"}})["lines"],
            "range of two commits");
}

// Files beyond the bounds of what is sent are compared whole, as git compares them: the pair
// view's hunks are those of git's zero-context diff of the whole sides, numbered in the whole
// files, and the file diff's lines are git's own diff as far as they are shown. The user's own
// diff programs never answer for a view, and never run.
TEST_F(ComparisonBounds, WholeFilesAreComparedAsGitComparesThem) {
  const std::string log = numbered_lines(200000, "log line ");  // about 3 MB
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string csv;
  for (int row = 1; row <= 60000; ++row) csv += "row " + std::to_string(row) + ",value " + std::to_string(row) + "\n";
  std::string grown = numbered_lines(7000);
  const std::string program = (root_ / "their-diff.sh").string();
  const std::string ran = (root_ / "their-diff.ran").string();
  write_file(program, "#!/bin/sh\necho ran >> '" + ran + "'\necho THEIR ANSWER\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  const struct {
    std::string name;
    std::string file;
    std::string before;
    std::function<void()> change;  // the work tree's change, after the commit
    bool truncated;
  } rows[] = {
      {"a change beyond the bound", "far.log", log,
       [&] { write_file(repo_ / "far.log", replaced(log, "log line 190000\n", "changed 190000\n")); }, true},
      {"a change past the shown lines, inside the bytes", "mid.log", numbered_lines(20000),
       [&] { write_file(repo_ / "mid.log", replaced(numbered_lines(20000), "line 7000\n", "changed 7000\n")); }, true},
      {"lines put before the start", "top.log", log,
       [&] { write_file(repo_ / "top.log", numbered_lines(100, "new ") + log); }, true},
      {"a file checked out with CRLF by its attributes", "table.csv", csv,
       [&] {
         std::filesystem::remove(repo_ / "table.csv");
         git(repo_, {"checkout", "--", "table.csv"});
         const std::string on_disk = read_file(repo_ / "table.csv").value_or("");
         ASSERT_NE(on_disk.find("row 2,value 2\r\n"), std::string::npos) << "not checked out with CRLF";
         write_file(repo_ / "table.csv", replaced(on_disk, "row 500,value 500\r\n", "row 500,EDITED\r\n"));
       }, true},
      {"a line grown beyond the bound", "grown.txt", grown,
       [&] { write_file(repo_ / "grown.txt", replaced(grown, "line 10\n", std::string(1200 * 1024, 'g') + "\n")); }, true},
      {"a diff program of the user's configuration", "theirs.txt", numbered_lines(40),
       [&] {
         git(repo_, {"config", "diff.external", program});
         write_file(repo_ / "theirs.txt", replaced(numbered_lines(40), "line 20\n", "line twenty\n"));
       }, false},
      {"a diff program of the file's attribute", "tool.txt", numbered_lines(40),
       [&] {
         git(repo_, {"config", "diff.tool.command", program});
         write_file(repo_ / "tool.txt", replaced(numbered_lines(40), "line 30\n", "line thirty\n"));
       }, false},
  };
  write_file(repo_ / ".gitattributes", "*.csv text eol=crlf\ntool.txt diff=tool\n");
  for (const auto& row : rows) write_file(repo_ / row.file, row.before);
  commit_all(repo_, "files");
  for (const auto& row : rows) row.change();
  const auto path = repo_.string();

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const core::Json expected = gits_hunks(row.file);
    ASSERT_FALSE(expected.empty());
    for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
      const core::Json view = invoke_json(command, pair_args(row.file, "HEAD", "WORKTREE"));
      EXPECT_EQ(view["hunks"], expected) << command;
      EXPECT_EQ(view["truncated"], row.truncated) << command;
    }
    expect_gits_unified_diff(invoke_json("backup_file_diff", {{"path", path}, {"file", row.file}})["lines"], row.file);
    expect_gits_unified_diff(invoke_json("backup_range_file_diff", {{"path", path}, {"from", "HEAD"}, {"to", "WORKTREE"},
                                                                    {"file", row.file}})["lines"],
                             row.file);
  }
  EXPECT_FALSE(std::filesystem::exists(ran)) << "the user's diff program ran";

  // The shown lines of a cut side are the file's first lines; a line cut by the byte bound ends
  // with the mark of a cut line.
  const core::Json grown_view = invoke_json("backup_file_pair_diff", pair_args("grown.txt", "HEAD", "WORKTREE"));
  const core::Json& right = grown_view["right"]["lines"];
  ASSERT_EQ(right.size(), 10u);
  EXPECT_EQ(right[8], "line 9");
  const std::string cut = right[9];
  EXPECT_TRUE(cut.starts_with(std::string(1000 * 1024, 'g')) && cut.ends_with(kCutMark)) << cut.substr(cut.size() - 60);
  EXPECT_LE(cut.size(), kBound + 64);
  EXPECT_EQ(grown_view["left"]["lines"].size(), 6000u);
}

// Every hunk is listed up to 10,000; those beyond are counted, and the view says it is cut.
TEST_F(ComparisonBounds, HunksBeyondTheirCountAreCounted) {
  std::string before;
  std::string after;
  for (int i = 1; i <= 2 * 10002; ++i) {
    before += "line " + std::to_string(i) + "\n";
    after += (i % 2 == 1 ? "changed " : "line ") + std::to_string(i) + "\n";
  }
  write_file(repo_ / "many.txt", before);
  commit_all(repo_, "lines");
  write_file(repo_ / "many.txt", after);
  const core::Json expected = gits_hunks("many.txt");
  ASSERT_EQ(expected.size(), 10002u);
  const core::Json view = invoke_json("backup_file_pair_diff", pair_args("many.txt", "HEAD", "WORKTREE"));
  EXPECT_EQ(view["hunks"], core::Json(std::vector<core::Json>(expected.begin(), expected.begin() + 10000)));
  EXPECT_EQ(view["moreHunks"], 2);
  EXPECT_EQ(view["truncated"], true);
}

// A side larger than the compare limit is not compared line by line: the reply says so, with
// both sizes, and whether the versions differ by their content as git holds it (a work-tree file
// hashed as git hashes it).
TEST_F(ComparisonBounds, SidesBeyondTheCompareLimitAreSizedAndTold) {
  const std::size_t size = 65 * kBound;
  std::string big;
  big.reserve(size + 64);
  for (std::size_t i = 0; big.size() < size; ++i) big += "record " + std::to_string(i) + "\n";
  write_file(repo_ / "big.log", big);
  write_file(repo_ / "same.log", big);
  commit_all(repo_, "big files");
  write_file(repo_ / "same.log", big);  // written again, the same bytes
  const std::size_t committed = big.size();
  big[10] = 'X';
  write_file(repo_ / "big.log", big + "tail\n");
  const std::string label = git_text(repo_, {"rev-parse", "--short", "HEAD"});
  const auto path = repo_.string();

  for (const std::string file : {"big.log", "same.log"}) {
    SCOPED_TRACE(file);
    const bool differ = !git(repo_, {"diff", "--quiet", "HEAD", "--", file}, true).ok;
    EXPECT_EQ(differ, file == "big.log");
    const auto disk = std::filesystem::file_size(repo_ / file);
    const core::Json expected = {{"differ", differ},
                                 {"file", file},
                                 {"left", {{"label", label}, {"size", committed}}},
                                 {"right", {{"label", "当前工作区"}, {"size", disk}}},
                                 {"tooLarge", true}};
    for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
      EXPECT_EQ(invoke_json(command, pair_args(file, "HEAD", "WORKTREE")), expected) << command;
    }
  }
  // The file diff gives git's own headers and says the same in one line.
  const core::Json lines = invoke_json("backup_file_diff", {{"path", path}, {"file", "big.log"}})["lines"];
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], core::Json({{"s", "diff --git a/big.log b/big.log"}, {"t", "meta"}}));
  EXPECT_EQ(lines.back(), core::Json({{"s", "… 文件超过 64 MiB，不逐行对比（旧版本 " + std::to_string(committed) +
                                                " 字节，新版本 " + std::to_string(committed + 5) + " 字节）"},
                                      {"t", "meta"}}));
  for (const auto& line : lines) EXPECT_NE(line["t"], "hunk");
  EXPECT_EQ(invoke_json("backup_file_diff", {{"path", path}, {"file", "same.log"}})["lines"], core::Json::array());
}

// A side beyond the bound is compared whole: a change past its shown part shows as git shows
// it, under git's own headers; a file that git's attributes call binary stays binary.
TEST_F(ComparisonBounds, SidesBeyondTheBoundCompareWhole) {
  const std::string many = numbered_lines(150000);  // about 1.3 MiB
  ASSERT_GT(many.size(), kBound);
  std::string changed = many;
  changed.replace(changed.find("line 3\n"), 6, "LINE 3");
  changed.replace(changed.find("line 7000\n"), 9, "LINE 7000");  // beyond the pair view's lines
  write_file(repo_ / "many.txt", many);
  write_file(repo_ / "gone and done.txt", many);
  write_file(repo_ / "kept.min", many);
  write_file(repo_ / "kept.dat", many);
  write_file(repo_ / ".gitattributes", "*.min -diff\n*.dat diff=data\n");
  git(repo_, {"config", "diff.data.binary", "true"});
  commit_all(repo_, "long files");
  write_file(repo_ / "many.txt", changed);  // the same size
  write_file(repo_ / "kept.min", changed);
  write_file(repo_ / "kept.dat", changed);
  git(repo_, {"rm", "-q", "gone and done.txt"});
  const auto path = repo_.string();
  const auto texts = [](const core::Json& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line["t"].get<std::string>() + " " + line["s"].get<std::string>());
    return out;
  };

  const core::Json diff = invoke_json("backup_file_diff", {{"path", path}, {"file", "many.txt"}})["lines"];
  expect_gits_unified_diff(diff, "many.txt");
  const auto shown = texts(diff);
  ASSERT_EQ(shown.size(), 21u);
  EXPECT_EQ(shown[4], "hunk @@ -1,6 +1,6 @@");
  EXPECT_EQ(shown[12], "hunk @@ -6997,7 +6997,7 @@ line 6996");
  EXPECT_EQ(shown[17], "add LINE 7000");
  const core::Json pair = invoke_json("backup_file_pair_diff", pair_args("many.txt", "HEAD", "WORKTREE"));
  EXPECT_EQ(pair["hunks"], core::Json::parse(R"([{"c":1,"n":3,"o":3,"s":1},{"c":1,"n":7000,"o":7000,"s":1}])"));
  EXPECT_EQ(pair["truncated"], true);

  // A name that holds " and " and a blank: git's names of the section, a tab after each.
  const auto gone = texts(invoke_json("backup_range_file_diff", {{"path", path}, {"from", "HEAD"}, {"to", "WORKTREE"},
                                                                 {"file", "gone and done.txt"}})["lines"]);
  ASSERT_GT(gone.size(), 6u);
  EXPECT_EQ(gone[1], "meta deleted file mode 100644");
  EXPECT_EQ(gone[3], "meta --- a/gone and done.txt\t");
  EXPECT_EQ(gone[4], "meta +++ /dev/null");
  EXPECT_EQ(gone[5], "hunk @@ -1,150000 +0,0 @@");
  EXPECT_EQ(gone.back(), "meta … 差异过大已截断（仅显示前 3000 行）");

  const auto kept = texts(invoke_json("backup_file_diff", {{"path", path}, {"file", "kept.min"}})["lines"]);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[2], "ctx Binary files a/kept.min and b/kept.min differ");
  for (const std::string file : {"kept.min", "kept.dat"}) {
    EXPECT_EQ(invoke_json("backup_file_pair_diff", pair_args(file, "HEAD", "WORKTREE")),
              core::Json({{"binary", true}, {"file", file}}));
  }
}

// git's output is closed once the bound is read: a git whose output would go on for 64 MB is cut
// off (its pipe closed, it ends on its next write), and the reply holds the first part only.
TEST_F(ComparisonBounds, GitsOutputIsReadOnlyAsFarAsTheBound) {
  write_file(repo_ / "f.txt", "small\n");
  commit_all(repo_, "small");
  const std::string status = (root_ / "git-runs.status").string();
  const std::string flood = "head -c 64000000 /dev/zero | tr '\\0' a; echo $? > '" + status + "'";

  // The old side's text as git gives it; the file is unchanged, so the new side is that text too.
  const Reply pair = invoke_with_git_acting_on(root_, "*cat-file --textconv --path=f.txt *", flood,
                                               "backup_file_pair_diff", pair_args("f.txt", "HEAD", "WORKTREE"));
  ASSERT_TRUE(pair.ok()) << pair.text.substr(0, 200);
  const core::Json view = core::Json::parse(pair.text);
  const core::Json flooded = {std::string(kBound, 'a') + kCutMark};
  EXPECT_TRUE(sides(view) == core::Json({flooded, flooded, true}));
  EXPECT_NE(read_file(status), "0\n") << "the stand-in's output was read to its end";

  std::filesystem::remove(status);
  const Reply diff = invoke_with_git_acting_on(root_, "*-U3 HEAD*", "printf '@@ -1 +1 @@\\n+'; " + flood,
                                               "backup_file_diff", {{"path", repo_.string()}, {"file", "f.txt"}});
  ASSERT_TRUE(diff.ok()) << diff.text.substr(0, 200);
  const core::Json lines = core::Json::parse(diff.text)["lines"];
  EXPECT_EQ(lines, core::Json({{{"s", "@@ -1 +1 @@"}, {"t", "hunk"}},
                               {{"s", std::string(kBound - 13, 'a')}, {"t", "add"}},
                               {{"s", kDiffCut}, {"t", "meta"}}}));
  EXPECT_NE(read_file(status), "0\n") << "the stand-in's output was read to its end";
}

}  // namespace
