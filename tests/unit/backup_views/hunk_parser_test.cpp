#include "backup/hunk_parser.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

TEST(ParseHunkRange, MissingOrUnreadablePiecesCountAsOne) {
  using P = std::pair<std::uint32_t, std::uint32_t>;
  const struct {
    const char* text;
    P range;
  } cases[] = {
      {"3,2", {3, 2}},  {"3", {3, 1}},         {"0,0", {0, 0}},       {"5,0", {5, 0}},
      {"", {1, 1}},     {"+4,+2", {4, 2}},     {"x,2", {1, 2}},       {"2,x", {2, 1}},
      {"2,3,9", {2, 3}}, {"4294967295,1", {4294967295u, 1}},  {"4294967296,7", {1, 7}},
      {" 3,2", {1, 2}}, {"-3,2", {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hunk_range(c.text), c.range) << c.text;
}

TEST(ParseHunkHeader, ReadsBothRangesOfGitHeaders) {
  const struct {
    const char* line;
    HunkRange hunk;
  } cases[] = {
      {"@@ -3,2 +3,4 @@", {3, 2, 3, 4}},
      {"@@ -0,0 +1,3 @@", {0, 0, 1, 3}},                  // file added
      {"@@ -5,0 +6,2 @@ int main() {", {5, 0, 6, 2}},     // insertion after line 5
      {"@@ -2,3 +1,0 @@", {2, 3, 1, 0}},                 // deletion
      {"@@ -3 +3 @@", {3, 1, 3, 1}},                     // start-only ranges
      {"@@ -1 +1 @@ x+y @@ z", {1, 1, 1, 1}},
      {"@@", {1, 1, 1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_hunk_header(c.line), c.hunk) << c.line;
}

TEST(ReadPairDiff, HunksOfFileSectionsAndGitsBinaryNotice) {
  using H = std::vector<HunkRange>;
  const struct {
    const char* name;
    const char* diff;
    H hunks;
    bool binary;
  } cases[] = {
      {"empty", "", {}, false},
      {"text",
       "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -2 +2 @@\n-x\n+y\n@@ -5,0 +6,2 @@\n+a\n+b\n",
       {{2, 1, 2, 1}, {5, 0, 6, 2}}, false},
      {"content that looks like headers",
       "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-Binary files a and b differ\n+diff --git a/x b/x\n"
       "@@ -3 +3 @@\n-index 1..2 160000\n+@@ -9 +9 @@\n",
       {{1, 1, 1, 1}, {3, 1, 3, 1}}, false},
      {"binary", "diff --git a/f b/f\nindex 1..2 100644\nBinary files a/f and b/f differ\n", {}, true},
      {"new binary", "diff --git a/f b/f\nnew file mode 100644\nindex 0..2\nBinary files /dev/null and b/f differ\n",
       {}, true},
      {"file became a submodule",
       "diff --git a/s b/s\ndeleted file mode 100644\nindex 3..0\n--- a/s\n+++ /dev/null\n@@ -1,2 +0,0 @@\n-1\n-2\n"
       "diff --git a/s b/s\nnew file mode 160000\nindex 0..2\n--- /dev/null\n+++ b/s\n@@ -0,0 +1 @@\n+Subproject commit 2\n",
       {{1, 2, 0, 0}}, false},
      {"submodule moved",
       "diff --git a/s b/s\nindex 1..2 160000\n--- a/s\n+++ b/s\n@@ -1 +1 @@\n-Subproject commit 1\n+Subproject commit 2\n",
       {}, false},
      {"submodule removed",
       "diff --git a/s b/s\ndeleted file mode 160000\nindex 1..0\n--- a/s\n+++ /dev/null\n@@ -1 +0,0 @@\n-Subproject commit 1\n",
       {}, false},
      {"carriage returns", "diff --git a/f b/f\r\nBinary files a/f and b/f differ\r\n", {}, true},
      {"last line without a line feed", "diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -4 +4 @@", {{4, 1, 4, 1}}, false},
  };
  for (const auto& c : cases) {
    const PairDiff read = read_pair_diff(c.diff);
    EXPECT_EQ(read.hunks, c.hunks) << c.name;
    EXPECT_EQ(read.binary, c.binary) << c.name;
    // The same diff as git's output comes: in pieces of any size, cut anywhere in a line.
    for (std::size_t piece = 1; piece <= 13; ++piece) {
      PairDiffReader reader;
      const std::string_view text = c.diff;
      for (std::size_t at = 0; at < text.size(); at += piece) reader.feed(text.substr(at, piece));
      const PairDiff pieces = reader.finish();
      EXPECT_EQ(pieces.hunks, c.hunks) << c.name << ", pieces of " << piece;
      EXPECT_EQ(pieces.binary, c.binary) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace backup
