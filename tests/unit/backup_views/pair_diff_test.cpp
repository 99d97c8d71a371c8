/*
 * Pins the two steps that make a side-by-side view from the old text and git's diff without
 * reading the new text. PairDiffReader takes the diff in pieces and keeps the hunks, their added
 * lines, digests of removed lines, and changes of mode, blob or submodule. PairSides then takes
 * that result and the old text, copies the old text to the left and builds the right by applying
 * the hunks. Both stop keeping text at bounds on lines and bytes, so the tests look at what is
 * kept there and what is marked as going on.
 */
#include "backup/pair_diff.h"

#include <gtest/gtest.h>

#include "backup/pair_sides.h"

namespace backup {
namespace {

// One line that says what the reader took from a diff.
std::string summary(const PairDiff& read) {
  std::string text;
  for (const auto& hunk : read.hunks) {
    const HunkRange& r = hunk.range;
    // A header "@@ -5,0 +6,2 @@" comes out as "@5,0+6,2", followed by the added text in brackets,
    // with "…" at its end if some was left out.
    text += "@" + std::to_string(r.o) + "," + std::to_string(r.c) + "+" + std::to_string(r.n) + "," +
            std::to_string(r.s) + "[" + hunk.added + (hunk.added_cut ? "…" : "") + "]";
    // Present only where old and new lines differ in nothing but their ends: a and b turning into
    // a and c with CRLF show no "eol:".
    if (hunk.line_ends) {
      text += "eol:" + line_end_names(hunk.line_ends->old_ends) + ">" + line_end_names(hunk.line_ends->new_ends);
    }
    text += " ";
  }
  if (read.more_hunks) text += "more:" + std::to_string(read.more_hunks) + " ";
  if (read.binary) text += "binary ";
  // A "-" means that this side is no file: it does not exist, or it is a submodule.
  if (read.changed) text += std::string("old:") + (read.old_file ? "file" : "-") + " new:" + (read.new_file ? "file" : "-") + " ";
  if (!read.old_blob.empty()) text += "blob:" + read.old_blob + " ";
  if (read.mode) text += "mode:" + read.mode->old_mode + ">" + read.mode->new_mode + " ";
  if (read.submodule) text += "sub:" + read.submodule->old_commit + ">" + read.submodule->new_commit + " ";
  // Digests are left out of the summary. They are tested through PairSides, where a removed line
  // that differs from the old text makes the result unaligned.
  for (const auto& [line, digest] : read.removed) text += "-" + std::to_string(line);
  return text;
}

TEST(ReadPairDiff, HunksAddedLinesAndWhatChangedBesides) {
  const struct {
    const char* name;
    const char* diff;
    const char* read;
  } cases[] = {
      {"empty", "", ""},
      {"text",
       "diff --git a/f b/f\nindex 11..22 100644\n--- a/f\n+++ b/f\n@@ -2 +2 @@\n-x\n+y\n@@ -5,0 +6,2 @@\n+a\n+b\n",
       "@2,1+2,1[y\n] @5,0+6,2[a\nb\n] old:file new:file blob:11 -2"},
      {"content that looks like headers",
       "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-Binary files a and b differ\n+diff --git a/x b/x\n"
       "@@ -3 +3 @@\n-index 1..2 160000\n+@@ -9 +9 @@\n",
       "@1,1+1,1[diff --git a/x b/x\n] @3,1+3,1[@@ -9 +9 @@\n] old:file new:file -1-3"},
      {"binary", "diff --git a/f b/f\nindex 11..22 100644\nBinary files a/f and b/f differ\n",
       "binary old:file new:file blob:11 "},
      {"new binary", "diff --git a/f b/f\nnew file mode 100644\nindex 00..22\nBinary files /dev/null and b/f differ\n",
       "binary old:- new:file "},
      {"new empty file", "diff --git a/e b/e\nnew file mode 100644\nindex 0000..e69d\n", "old:- new:file "},
      {"deleted", "diff --git a/f b/f\ndeleted file mode 100644\nindex 33..00\n--- a/f\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-1\n-2\n",
       "@1,2+0,0[] old:file new:- blob:33 -1-2"},
      {"mode only", "diff --git a/m b/m\nold mode 100644\nnew mode 100755\n", "old:file new:file mode:100644>100755 "},
      {"mode and text", "diff --git a/m b/m\nold mode 100755\nnew mode 100644\nindex 44..55\n--- a/m\n+++ b/m\n@@ -1 +1 @@\n-a\n+b\n",
       "@1,1+1,1[b\n] old:file new:file blob:44 mode:100755>100644 -1"},
      {"file became a submodule",
       "diff --git a/s b/s\ndeleted file mode 100644\nindex 3..0\n--- a/s\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-1\n-2\n"
       "diff --git a/s b/s\nnew file mode 160000\nindex 0..2\n--- /dev/null\n+++ b/s\n@@ -0,0 +1 @@\n+Subproject commit 2\n",
       "@1,2+0,0[] old:file new:- blob:3 sub:>2 -1-2"},
      {"submodule moved",
       "diff --git a/s b/s\nindex 1..2 160000\n--- a/s\n+++ b/s\n@@ -1 +1 @@\n-Subproject commit 1\n+Subproject commit 2\n",
       "old:- new:- sub:1>2 "},
      {"submodule removed",
       "diff --git a/s b/s\ndeleted file mode 160000\nindex 1..0\n--- a/s\n+++ /dev/null\n@@ -1 +0,0 @@\n-Subproject commit 1\n",
       "old:- new:- sub:1> "},
      {"line ends only",
       "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-a\n-b\n+a\r\n+b\r\n",
       "@1,2+1,2[a\r\nb\r\n]eol:LF>CRLF old:file new:file blob:1 -1-2"},
      {"the last line feed only",
       "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -2 +2 @@\n-b\n+b\n\\ No newline at end of file\n",
       "@2,1+2,1[b]eol:LF>none old:file new:file blob:1 -2"},
      {"a carriage return added at the end",
       "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-b\n\\ No newline at end of file\n+b\r\n\\ No newline at end of file\n",
       "@1,1+1,1[b\r]eol:none>CR old:file new:file -1"},
      {"text and line ends",
       "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,2 +1,2 @@\n-a\n-b\n+a\r\n+c\r\n", "@1,2+1,2[a\r\nc\r\n] old:file new:file -1-2"},
      {"carriage returns", "diff --git a/f b/f\r\nBinary files a/f and b/f differ\r\n", "binary old:file new:file "},
      {"last line without a line feed", "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -4 +4 @@\n-x\n+y",
       "@4,1+4,1[y\n] old:file new:file -4"},
  };
  for (const auto& c : cases) {
    // Bounds of 100 lines and 1000 bytes are far above these rows, so nothing is cut here.
    EXPECT_EQ(summary(read_pair_diff(c.diff, 100, 1000)), c.read) << c.name;
    // The same diff as git's output comes: in pieces of any size, cut anywhere in a line.
    for (std::size_t piece = 1; piece <= 13; ++piece) {
      PairDiffReader reader(100, 1000);
      const std::string_view text = c.diff;
      for (std::size_t at = 0; at < text.size(); at += piece) reader.feed(text.substr(at, piece));
      EXPECT_EQ(summary(reader.finish()), c.read) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(ReadPairDiff, KeepsAddedLinesAsFarAsASideShowsThem) {
  const std::string diff = "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -0,0 +1,5 @@\n+1\n+2\n+3\n+4\n+5\n"
                           "@@ -9 +10 @@\n-x\n+y\n";
  // Three lines and one more, or five bytes and one more; removed lines up to the kept lines.
  EXPECT_EQ(summary(read_pair_diff(diff, 3, 100)), "@0,0+1,5[1\n2\n3\n4\n…] @9,1+10,1[…] old:file new:file ");
  EXPECT_EQ(summary(read_pair_diff(diff, 100, 5)), "@0,0+1,5[1\n2\n3\n…] @9,1+10,1[…] old:file new:file -9");
  EXPECT_EQ(summary(read_pair_diff(diff, 100, 4)), "@0,0+1,5[1\n2\n3…] @9,1+10,1[…] old:file new:file -9");
  // The added line past the kept ones is left out.
  EXPECT_EQ(summary(read_pair_diff(diff, 8, 100)), "@0,0+1,5[1\n2\n3\n4\n5\n] @9,1+10,1[…] old:file new:file ");

  std::string many = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
  // Two hunks more than are kept, each on its own even line so that none touches the next.
  for (int i = 1; i <= static_cast<int>(kMaxPairHunks) + 2; ++i) {
    many += "@@ -" + std::to_string(2 * i) + " +" + std::to_string(2 * i) + " @@\n-a\n+b\n";
  }
  // The tiny bounds cut the text but not the list of hunks, which has its own limit; hunks past
  // that are only counted.
  const PairDiff read = read_pair_diff(many, 1, 1);
  EXPECT_EQ(read.hunks.size(), kMaxPairHunks);
  EXPECT_EQ(read.more_hunks, 2u);
}

// The sides that a comparison shows, from the old text and git's diff of it.
struct Built {
  std::string left, right;
  // True when the hunks do not fit the old text, so that the right side cannot be relied on.
  bool unaligned;
  // Whether a side goes on past the text shown.
  bool left_more, right_more;
  bool operator==(const Built&) const = default;
};

// Lets a failed comparison print both sides with their line ends escaped.
std::ostream& operator<<(std::ostream& out, const Built& b) {
  return out << "{" << testing::PrintToString(b.left) << ", " << testing::PrintToString(b.right) << ", "
             << b.unaligned << ", " << b.left_more << ", " << b.right_more << "}";
}

Built build(const std::string& old_text, const std::string& diff, std::size_t max_lines = 100, std::size_t piece = 0) {
  const PairDiff read = read_pair_diff(diff, max_lines, 1000);
  // The bounds go in here as bytes, then lines, the reverse of read_pair_diff. Swapped numbers
  // would still compile.
  PairSides sides(read, 1000, max_lines);
  const std::string_view text = old_text;
  // Zero stands for the whole text at once; one more than the size keeps the step above zero for
  // empty text as well.
  if (piece == 0) piece = text.size() + 1;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    // A false result means that no further old text is needed.
    if (!sides.feed(text.substr(at, piece))) break;
  }
  const PairSideTexts built = sides.finish();
  return {built.left.bytes, built.right.bytes, built.unaligned, built.left.more, built.right.more};
}

TEST(PairSides, TheNewSideIsTheOldOneWithGitsHunks) {
  const std::string head = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
  const struct {
    const char* name;
    std::string old_text;
    std::string diff;
    Built built;
  } cases[] = {
      {"a removal, an insertion and a change", "1\n2\n3\n4\n5\n6\n",
       head + "@@ -2 +1,0 @@\n-2\n@@ -4,0 +4 @@\n+new\n@@ -6 +6 @@\n-6\n+six\n",
       {"1\n2\n3\n4\n5\n6\n", "1\n3\n4\nnew\n5\nsix\n", false, false, false}},
      {"no old text", "", head + "@@ -0,0 +1,2 @@\n+a\n+b\n", {"", "a\nb\n", false, false, false}},
      {"all removed", "a\nb\n", head + "@@ -1,2 +0,0 @@\n-a\n-b\n", {"a\nb\n", "", false, false, false}},
      {"lines added after the last", "a\n", head + "@@ -1,0 +2 @@\n+b\n", {"a\n", "a\nb\n", false, false, false}},
      {"a last line without its line feed", "a\nb", head + "@@ -2 +2 @@\n-b\n\\ No newline at end of file\n+c\n",
       {"a\nb", "a\nc\n", false, false, false}},
      {"an old side removed and a new one added (a rename git did not pair)", "x\ny\n",
       head + "@@ -1,2 +0,0 @@\n-x\n-y\n" + head + "@@ -0,0 +1 @@\n+z\n", {"x\ny\n", "z\n", false, false, false}},
      {"a hunk beyond the old text", "a\n", head + "@@ -3 +3 @@\n-c\n+d\n", {"a\n", "a\n", true, false, false}},
      {"a removed line that the old text does not hold", "a\nb\n", head + "@@ -2 +2 @@\n-x\n+y\n",
       {"a\nb\n", "a\ny\n", true, false, false}},
      {"no hunk: the same text", "a\r\nb\r\n", "", {"a\r\nb\r\n", "a\r\nb\r\n", false, false, false}},
  };
  for (const auto& c : cases) {
    // Small pieces cut lines, and CRLF pairs too, in the middle; the result must not depend on it.
    for (std::size_t piece : {0, 1, 2, 5}) {
      EXPECT_EQ(build(c.old_text, c.diff, 100, piece), c.built) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(PairSides, EachSideEndsAtItsShownLinesAndTheOldTextIsReadNoFurther) {
  std::string old_text;
  for (int i = 1; i <= 50; ++i) old_text += "l" + std::to_string(i) + "\n";
  // Dropping the first four lines makes the sides fill at different times: the left is full after
  // l3, while the right only begins at l5 and needs l7.
  const std::string diff = "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1,4 +0,0 @@\n-l1\n-l2\n-l3\n-l4\n";
  const PairDiff read = read_pair_diff(diff, 3, 1000);
  PairSides sides(read, 1000, 3);
  std::size_t fed = 0;
  // A refused byte is not counted, so fed ends as the index of the byte at which feed said stop.
  for (; fed < old_text.size() && sides.feed(std::string_view(old_text).substr(fed, 1)); ++fed) {
  }
  const PairSideTexts built = sides.finish();
  EXPECT_EQ(built.left.bytes, "l1\nl2\nl3\n");
  EXPECT_EQ(built.right.bytes, "l5\nl6\nl7\n");
  EXPECT_TRUE(built.left.more && built.right.more && !built.unaligned);
  // Seven lines of three bytes and "l8" make 23, so the stop must come by index 22, the "8". Some
  // reading past l7 is needed to learn that more follows.
  EXPECT_LT(fed, std::string("l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8").size()) << "read on past both sides";
}

}  // namespace
}  // namespace backup
