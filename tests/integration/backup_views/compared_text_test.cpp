// The lines a comparison sends are the text git compared: a file under a clean filter, a
// textconv or a working-tree encoding shows its converted text, aligned with git's hunks of that
// text; and lines and hunks come from one version of a file that is replaced while it is shown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "views_support.h"

namespace {
using namespace test_support;

// UTF-16 little-endian with its byte order mark, as an editor on Windows saves it.
std::string utf16le_with_bom(const std::string& ascii) {
  std::string out = "\xff\xfe";
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

class ComparedText : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    // A filter that keeps secrets out of the repository, as nbstripout keeps notebook outputs.
    git(repo_, {"config", "filter.strip.clean", "sed /SECRET/d"});
    git(repo_, {"config", "filter.strip.smudge", "cat"});
    // A filter that stores a pointer in place of the content, as Git LFS does.
    const std::string pointer = (root_ / "pointer.sh").string();
    write_file(pointer,
               "f=$(mktemp); cat > \"$f\"\n"
               "printf 'version https://git-lfs.github.com/spec/v1\\noid sha256:%s\\nsize %s\\n' "
               "\"$(sha256sum < \"$f\" | cut -d' ' -f1)\" \"$(wc -c < \"$f\" | tr -d ' ')\"\n"
               "rm -f \"$f\"\n");
    git(repo_, {"config", "filter.pointer.clean", "sh '" + pointer + "'"});
    git(repo_, {"config", "filter.pointer.smudge", "cat"});
    // A textconv that makes more lines of every line.
    git(repo_, {"config", "diff.fold.textconv", "fold -w 4"});
    write_file(repo_ / ".gitattributes",
               "*.env filter=strip\n*.csv filter=pointer\n*.tc diff=fold\n*.u16 text working-tree-encoding=UTF-16LE-BOM\n");
  }

  core::Json pair(const std::string& file, const std::string& from, const std::string& to,
                  const char* command = "backup_file_pair_diff") {
    return invoke_json(command, {{"path", repo_.string()}, {"file", file}, {"from", from}, {"to", to}});
  }

  // Expects the pair view and the payload of `file` to be git's comparison `expected`: its sides
  // line by line and its hunks.
  void expect_gits_pair(const std::string& file, const std::string& from, const std::string& to,
                        const views_test::GitsComparison& expected) {
    ASSERT_TRUE(expected.sides.has_value()) << "git found no change";
    for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
      const core::Json view = pair(file, from, to, command);
      EXPECT_EQ(view["left"]["lines"], core::Json(expected.sides->left)) << command;
      EXPECT_EQ(view["right"]["lines"], core::Json(expected.sides->right)) << command;
      EXPECT_EQ(view["hunks"], expected.hunks) << command;
      EXPECT_EQ(view.value("binary", false), false) << command;
    }
  }
};

std::string csv_rows(int edited) {
  std::string text;
  for (int row = 1; row <= 60; ++row) {
    text += "row " + std::to_string(row) + "," + (row == edited ? "EDITED" : "value " + std::to_string(row)) + "\n";
  }
  return text;
}

TEST_F(ComparedText, ConvertedSidesAreGitsComparedText) {
  const struct {
    const char* file;
    std::string before;
    std::string after;
  } rows[] = {
      {"settings.env", "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\n",
       "line 1\nline 2\nSECRET=1\nline 3\nline 4\nline 5\nline 6\nline 7\neight\n"},
      {"table.csv", csv_rows(0), csv_rows(50)},
      {"notes.tc", "the first line of the notes\nthe second line\nthe third line of them\nthe last one\n",
       "the first line of the notes\nthe 2nd line\nthe third line of them\nthe last one\nand one more\n"},
      {"text.u16", utf16le_with_bom("hello\nworld\nand more\n"), utf16le_with_bom("hello\nthere\nand more\n")},
  };
  for (const auto& row : rows) write_file(repo_ / row.file, row.before);
  const std::string first = commit_all(repo_, "first");
  for (const auto& row : rows) write_file(repo_ / row.file, row.after);

  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    expect_gits_pair(row.file, "HEAD", "WORKTREE", views_test::gits_comparison(repo_, {"HEAD"}, {row.file}));
    const auto path = repo_.string();
    views_test::expect_gits_unified_diff(invoke_json("backup_file_diff", {{"path", path}, {"file", row.file}})["lines"],
                                         views_test::gits_diff(repo_, {"-U3"}, {"HEAD"}, {row.file}));
  }

  const std::string second = commit_all(repo_, "second");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " between two points");
    expect_gits_pair(row.file, first, second, views_test::gits_comparison(repo_, {first, second}, {row.file}));
    views_test::expect_gits_unified_diff(
        invoke_json("backup_range_file_diff",
                    {{"path", repo_.string()}, {"from", first}, {"to", second}, {"file", row.file}})["lines"],
        views_test::gits_diff(repo_, {"-U3"}, {first + ".." + second}, {row.file}));
  }
  // Unchanged since: both sides are the text git holds for the file (the textconv's for notes.tc).
  const core::Json same = pair("notes.tc", second, "WORKTREE");
  EXPECT_EQ(same["hunks"], core::Json::array());
  EXPECT_EQ(same["left"]["lines"], same["right"]["lines"]);
  EXPECT_EQ(same["left"]["lines"][0], "the ");
}

// A file that git does not track yet is shown as git would store it: its clean filter, its
// encoding and its textconv applied, all of it one added hunk.
TEST_F(ComparedText, AnUntrackedFileIsShownAsGitWouldStoreIt) {
  commit_all(repo_, "attributes");
  const struct {
    const char* file;
    std::string content;
  } rows[] = {
      {"new.env", "x\nSECRET=2\ny\n"},
      {"new.u16", utf16le_with_bom("hello\nnew\n")},
      {"new.tc", "some words here\n"},
  };
  for (const auto& row : rows) write_file(repo_ / row.file, row.content);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const auto expected = views_test::gits_comparison(repo_, {}, {"/dev/null", row.file}, {"--no-index"});
    expect_gits_pair(row.file, "HEAD", "WORKTREE", expected);
    std::vector<core::Json> lines = {{{"s", "@@ 新文件（未跟踪） @@"}, {"t", "hunk"}}};
    for (const auto& line : expected.sides->right) lines.push_back({{"s", line}, {"t", "add"}});
    const core::Json diff = invoke_json("backup_file_diff", {{"path", repo_.string()}, {"file", row.file}});
    EXPECT_EQ(diff["untracked"], true);
    EXPECT_EQ(diff["lines"], core::Json(lines));
  }
}

// A work-tree file that an editor replaces while it is compared (write a copy, rename it over the
// file) is shown as one of its versions: its lines and its hunks, never one version's lines with
// the other's hunks. (git itself sizes the file before it opens it, so a version read with the
// other's size may end torn; that lies far past the lines shown, and only their hunks count.)
TEST_F(ComparedText, AFileReplacedWhileComparedIsShownAsOneOfItsVersions) {
  const auto version = [](int changed_at, int inserted_at) {
    std::string text;
    for (int i = 1; i <= 20000; ++i) {
      if (i == inserted_at) text += "inserted\n";
      text += (i == changed_at ? "changed " : "line ") + std::to_string(i) + "\n";
    }
    return text;
  };
  write_file(repo_ / "big.txt", version(0, 0));
  commit_all(repo_, "base");
  const std::string versions[] = {version(100, 0), version(3000, 40)};
  // The hunks that touch the first 6000 lines of either side.
  const auto shown_hunks = [](const core::Json& hunks) {
    core::Json shown = core::Json::array();
    for (const auto& hunk : hunks) {
      if (hunk["o"].get<int>() <= 6000 || hunk["n"].get<int>() <= 6000) shown.push_back(hunk);
    }
    return shown;
  };
  core::Json expected_hunks[2];
  std::vector<std::string> expected_right[2];
  for (int v = 0; v < 2; ++v) {
    write_file(repo_ / "big.txt", versions[v]);
    expected_hunks[v] = shown_hunks(views_test::hunks_of(views_test::gits_diff(repo_, {"-U0"}, {"HEAD"}, {"big.txt"})));
    const auto lines = views_test::output_lines(versions[v]);
    expected_right[v].assign(lines.begin(), lines.begin() + 6000);
  }

  std::atomic<bool> stop{false};
  // The editor replaces the file about every millisecond, many times within each comparison,
  // and pauses between replacements so that it does not take a processor from the comparisons.
  std::thread editor([&] {
    for (int n = 0; !stop; ++n) {
      const auto copy = repo_ / ".big.txt.swp";
      write_file(copy, versions[n % 2]);
      std::filesystem::rename(copy, repo_ / "big.txt");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int mixed = 0;
  for (int call = 0; call < 40; ++call) {
    const core::Json view = pair("big.txt", "HEAD", "WORKTREE");
    const core::Json& right = view["right"]["lines"];
    const int shown = right == core::Json(expected_right[0]) ? 0 : right == core::Json(expected_right[1]) ? 1 : -1;
    if (shown < 0 || shown_hunks(view["hunks"]) != expected_hunks[shown]) ++mixed;
  }
  stop = true;
  editor.join();
  EXPECT_EQ(mixed, 0) << "of 40 comparisons";
}

}  // namespace
