// Each side of every comparison is bounded in bytes beside its lines: a side beyond 1 MiB keeps
// its first part, no line sent is longer, and no more of a file or of git's output is read than
// that part needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {
using namespace test_support;

constexpr std::size_t kBound = 1024 * 1024;
const std::string kDiffCut = "… 差异过大已截断（仅显示前 1 MiB）";

class ComparisonBounds : public RepoTest {
 protected:
  core::Json pair_args(const std::string& file, const std::string& from, const std::string& to) {
    return {{"path", repo_.string()}, {"file", file}, {"from", from}, {"to", to}};
  }
  // The lines of a side, and the view's truncation, as one value to compare.
  static core::Json sides(const core::Json& view) {
    return {view["left"]["lines"], view["right"]["lines"], view["truncated"]};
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
  EXPECT_TRUE(sides(over) == core::Json({{std::string(kBound, 'x')}, {"y" + std::string(kBound - 2, 'x')}, true}));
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

// A side beyond the bound is compared as far as its first part (the pair view's as far as its
// shown lines): a change there shows as git shows it, under git's own headers, with the notice
// of a cut diff after it; a file that git's attributes call binary stays binary.
TEST_F(ComparisonBounds, SidesBeyondTheBoundCompareTheirFirstParts) {
  const std::string many = numbered_lines(150000);  // about 1.3 MiB
  ASSERT_GT(many.size(), kBound);
  std::string changed = many;
  changed.replace(changed.find("line 3\n"), 6, "LINE 3");
  changed.replace(changed.find("line 7000\n"), 9, "LINE 7000");  // beyond the pair view's lines
  write_file(repo_ / "many.txt", many);
  write_file(repo_ / "gone and done.txt", many);
  write_file(repo_ / "kept.min", many);
  write_file(repo_ / ".gitattributes", "*.min -diff\n");
  commit_all(repo_, "long files");
  write_file(repo_ / "many.txt", changed);  // the same size
  write_file(repo_ / "kept.min", changed);
  git(repo_, {"rm", "-q", "gone and done.txt"});
  const auto path = repo_.string();
  const auto texts = [](const core::Json& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line["t"].get<std::string>() + " " + line["s"].get<std::string>());
    return out;
  };

  const auto diff = texts(invoke_json("backup_file_diff", {{"path", path}, {"file", "many.txt"}})["lines"]);
  ASSERT_EQ(diff.size(), 22u);
  EXPECT_EQ(diff[0], "meta diff --git a/many.txt b/many.txt");
  EXPECT_TRUE(diff[1].starts_with("meta index ")) << diff[1];
  const std::vector<std::string> shown(diff.begin() + 2, diff.begin() + 12);
  EXPECT_EQ(shown, (std::vector<std::string>{"meta --- a/many.txt", "meta +++ b/many.txt", "hunk @@ -1,6 +1,6 @@",
                                             "ctx  line 1", "ctx  line 2", "del line 3", "add LINE 3", "ctx  line 4",
                                             "ctx  line 5", "ctx  line 6"}));
  EXPECT_EQ(diff[12], "hunk @@ -6997,7 +6997,7 @@ line 6996");
  EXPECT_EQ(diff[21], "meta " + kDiffCut);
  const core::Json pair = invoke_json("backup_file_pair_diff", pair_args("many.txt", "HEAD", "WORKTREE"));
  EXPECT_EQ(pair["hunks"], core::Json::parse(R"([{"c":1,"n":3,"o":3,"s":1}])"));
  EXPECT_EQ(pair["truncated"], true);

  // A name that holds " and " and a blank: git's names of the section, a tab after each.
  const auto gone = texts(invoke_json("backup_range_file_diff", {{"path", path}, {"from", "HEAD"}, {"to", "WORKTREE"},
                                                                 {"file", "gone and done.txt"}})["lines"]);
  ASSERT_GT(gone.size(), 6u);
  EXPECT_EQ(gone[1], "meta deleted file mode 100644");
  EXPECT_EQ(gone[3], "meta --- a/gone and done.txt\t");
  EXPECT_EQ(gone[4], "meta +++ /dev/null");
  EXPECT_TRUE(gone[5].starts_with("hunk @@ -1,")) << gone[5];

  const auto kept = texts(invoke_json("backup_file_diff", {{"path", path}, {"file", "kept.min"}})["lines"]);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[2], "ctx Binary files a/kept.min and b/kept.min differ");
  EXPECT_EQ(invoke_json("backup_file_pair_diff", pair_args("kept.min", "HEAD", "WORKTREE")),
            core::Json({{"binary", true}, {"file", "kept.min"}}));
}

// git's output is closed once the bound is read: a git whose output would go on for 64 MB is cut
// off (its pipe closed, it ends on its next write), and the reply holds the first part only.
TEST_F(ComparisonBounds, GitsOutputIsReadOnlyAsFarAsTheBound) {
  write_file(repo_ / "f.txt", "small\n");
  commit_all(repo_, "small");
  const std::string status = (root_ / "git-runs.status").string();
  const std::string flood = "head -c 64000000 /dev/zero | tr '\\0' a; echo $? > '" + status + "'";

  const Reply pair = invoke_with_git_acting_on(root_, "*cat-file blob HEAD:f.txt*", flood, "backup_file_pair_diff",
                                               pair_args("f.txt", "HEAD", "WORKTREE"));
  ASSERT_TRUE(pair.ok()) << pair.text.substr(0, 200);
  const core::Json view = core::Json::parse(pair.text);
  EXPECT_TRUE(sides(view) == core::Json({{std::string(kBound, 'a')}, {"small"}, true}));
  EXPECT_NE(read_file(status), "0\n") << "the stand-in's output was read to its end";

  std::filesystem::remove(status);
  const Reply diff = invoke_with_git_acting_on(root_, "*diff HEAD*", "printf '@@ -1 +1 @@\\n+'; " + flood,
                                               "backup_file_diff", {{"path", repo_.string()}, {"file", "f.txt"}});
  ASSERT_TRUE(diff.ok()) << diff.text.substr(0, 200);
  const core::Json lines = core::Json::parse(diff.text)["lines"];
  EXPECT_EQ(lines, core::Json({{{"s", "@@ -1 +1 @@"}, {"t", "hunk"}},
                               {{"s", std::string(kBound - 13, 'a')}, {"t", "add"}},
                               {{"s", kDiffCut}, {"t", "meta"}}}));
  EXPECT_NE(read_file(status), "0\n") << "the stand-in's output was read to its end";
}

}  // namespace
