/*
 * Pins how diff text becomes the typed lines of a view. diff_to_lines sorts finished text into
 * kinds, untracked_diff_text first dresses a new file's content up as a diff so that the same
 * sorting serves it, and DiffTextStart collects output piece by piece until it has enough. The
 * bounds on lines and bytes are tested on both sides, because cut text must end in a note and
 * whole text must not.
 */
#include "backup/diff_lines.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace backup {
namespace {

TEST(DiffToLines, ClassifiesByFirstBytes) {
  // Kinds depend on a line's first bytes alone, with no memory of being in a hunk, so "---- inside
  // a hunk" is meta. "similarity index" is not among the known starts and falls to ctx. Added and
  // removed lines lose their marker, context keeps its leading blank, and a carriage return before
  // the line feed is dropped.
  const std::string diff =
      "diff --git a/x b/x\n"
      "index 1234..5678 100644\n"
      "new file mode 100644\n"
      "deleted file mode 100644\n"
      "similarity index 90%\n"
      "--- a/x\n"
      "+++ b/x\r\n"
      "@@ -1,3 +1,3 @@ fn\n"
      " context\n"
      "-\n"
      "+added\n"
      "---- inside a hunk\n"
      "\n"
      "\\ No newline at end of file\n";
  const std::vector<DiffLine> expected = {
      {"meta", "diff --git a/x b/x"},
      {"meta", "index 1234..5678 100644"},
      {"meta", "new file mode 100644"},
      {"meta", "deleted file mode 100644"},
      {"ctx", "similarity index 90%"},
      {"meta", "--- a/x"},
      {"meta", "+++ b/x"},
      {"hunk", "@@ -1,3 +1,3 @@ fn"},
      {"ctx", " context"},
      {"del", ""},
      {"add", "added"},
      {"meta", "---- inside a hunk"},
      {"ctx", ""},
      {"ctx", "\\ No newline at end of file"},
  };
  EXPECT_EQ(diff_to_lines(diff), expected);
  EXPECT_TRUE(diff_to_lines("").empty());
}

std::string numbered_lines(std::size_t count, const char* prefix) {
  std::string text;
  // Numbers start at 1, so the entry at index 2999 carries 3000.
  for (std::size_t i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

TEST(DiffToLines, CutsAfterThreeThousandEntries) {
  const auto exact = diff_to_lines(numbered_lines(3000, "+"));
  ASSERT_EQ(exact.size(), 3000u);
  EXPECT_EQ(exact.back(), (DiffLine{"add", "3000"}));

  // One line too many gives 3001 entries again: 3000 kept ones and the note that takes the place
  // of the rest.
  const auto over = diff_to_lines(numbered_lines(3001, "+"));
  ASSERT_EQ(over.size(), 3001u);
  EXPECT_EQ(over[2999], (DiffLine{"add", "3000"}));
  EXPECT_EQ(over.back(), (DiffLine{"meta", "… 差异过大已截断（仅显示前 3000 行）"}));
}

TEST(UntrackedDiffText, ShowsContentAsAddedUpToTwoThousandLines) {
  EXPECT_EQ(untracked_diff_text(""), "@@ 新文件（未跟踪） @@\n");
  // The carriage return goes, the blank line stays as a bare "+", and the last line gains the line
  // feed it lacked.
  EXPECT_EQ(untracked_diff_text("a\r\n\nb"), "@@ 新文件（未跟踪） @@\n+a\n+\n+b\n");

  const std::string exact = untracked_diff_text(numbered_lines(2000, "l"));
  EXPECT_EQ(exact, "@@ 新文件（未跟踪） @@\n" + numbered_lines(2000, "+l"));

  const std::string over = untracked_diff_text(numbered_lines(2001, "l"));
  EXPECT_EQ(over, "@@ 新文件（未跟踪） @@\n" + numbered_lines(2000, "+l") +
                      "@@ … 内容过长已截断 @@\n");
}

TEST(UntrackedDiffText, ContentThatLooksLikeDiffSyntaxKeepsItsKinds) {
  // Behind the added "+", "++x" becomes "+++x", which reads as a file header and stays whole,
  // while "--y" becomes "+--y", an ordinary added line.
  const auto lines = diff_to_lines(untracked_diff_text("++x\n--y\n"));
  const std::vector<DiffLine> expected = {
      {"hunk", "@@ 新文件（未跟踪） @@"}, {"meta", "+++x"}, {"add", "--y"}};
  EXPECT_EQ(lines, expected);
}

// git's output taken as it comes: the first MiB, and no further once more than 3000 lines are in.
TEST(DiffTextStart, KeepsTheFirstMebibyteOrTheLinesShown) {
  constexpr std::size_t kBound = 1024 * 1024;
  const DiffLine byte_cut = {"meta", "… 差异过大已截断（仅显示前 1 MiB）"};
  const DiffLine line_cut = {"meta", "… 差异过大已截断（仅显示前 3000 行）"};
  // In the hunk row the header takes 16 bytes, the context line kBound - 49 and its line feed 1,
  // the old line with its CRLF 17 and the new line's marker 1. That makes kBound - 14, so 14 of
  // the 40 letters fit, as many as the old line has.
  const struct {
    std::string name;
    std::string output;
    std::vector<DiffLine> tail;  // the last lines expected
    bool enough;                 // the start said it needs no more
  } cases[] = {
      {"exactly the bound", "+" + std::string(kBound - 1, 'a'), {{"add", std::string(kBound - 1, 'a')}}, false},
      {"one byte over", "+" + std::string(kBound, 'a'), {{"add", std::string(kBound - 1, 'a')}, byte_cut}, true},
      // The bound falls inside the last character: it is left out whole.
      {"a cut character", "+" + std::string(kBound - 2, 'a') + "鹿", {{"add", std::string(kBound - 2, 'a')}, byte_cut},
       true},
      // The bound cuts the hunk's new line, whose kept part equals the old line (which ends with
      // CRLF): its line end is unknown, so no line-end note.
      {"a hunk cut inside its last line",
       "@@ -1,2 +1,2 @@\n " + std::string(kBound - 50, 'c') + "\n-" + std::string(14, 'a') + "\r\n+" + std::string(40, 'a'),
       {{"del", std::string(14, 'a')}, {"add", std::string(14, 'a')}, byte_cut}, true},
      {"more than 3000 lines", numbered_lines(3100, "+l"), {{"add", "l3000"}, line_cut}, true},
      {"3000 lines", numbered_lines(3000, "+l"), {{"add", "l2999"}, {"add", "l3000"}}, false},
  };
  for (const auto& c : cases) {
    DiffTextStart start;
    // In pieces of 64 KiB, as a pipe hands them on.
    bool enough = false;
    // The bound is 16 pieces long. Output that just fills it must not report enough, since nothing
    // has shown yet that more follows.
    for (std::size_t at = 0; at < c.output.size() && !enough; at += 65536) {
      enough = !start.take(std::string_view(c.output).substr(at, 65536));
    }
    EXPECT_EQ(enough, c.enough) << c.name;
    const auto lines = start.lines();
    // Must come before the next check, which steps back from the end by the size of the tail.
    ASSERT_GE(lines.size(), c.tail.size()) << c.name;
    EXPECT_EQ(std::vector<DiffLine>(lines.end() - static_cast<std::ptrdiff_t>(c.tail.size()), lines.end()), c.tail)
        << c.name;
  }
}

TEST(DiffLinesToJson, WritesShownTextBeforeKind) {
  EXPECT_EQ(core::to_json_text(diff_lines_to_json({{"add", "x"}, {"ctx", " y"}})),
            R"([{"s":"x","t":"add"},{"s":" y","t":"ctx"}])");
}

}  // namespace
}  // namespace backup
