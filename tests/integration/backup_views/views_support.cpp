/*
 * Runs git's diff and turns its text into values that a test can set beside a view's reply.
 * gits_comparison runs gits_diff twice, since the hunk ranges need a diff without context and the
 * full sides need one with all of it; hunks_of and sides_of read the results through the same line
 * splitter and header parser. expect_gits_unified_diff instead walks the lines of a reply along a
 * git output that the caller passes in.
 */
#include "views_support.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/test_support.h"

namespace views_test {

std::vector<std::string> output_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // One carriage return is dropped even when the last line has no line feed after it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // After a closing line feed this equals the text's size and the loop ends, so "a\n" gives one
    // line and "a\n\n" gives two.
    at = end + 1;
  }
  return lines;
}

std::string gits_diff(const std::filesystem::path& repo, const std::vector<std::string>& options,
                      const std::vector<std::string>& revisions, const std::vector<std::string>& files) {
  std::vector<std::string> args = {"-c", "core.quotepath=false", "-c", "diff.algorithm=myers",
                                   "-c", "diff.indentHeuristic=true", "diff", "--no-ext-diff", "--no-color"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), revisions.begin(), revisions.end());
  // Keeps a file name from being read as a revision or an option.
  args.push_back("--");
  args.insert(args.end(), files.begin(), files.end());
  // A --no-index run answers 1 when the files differ.
  return test_support::git(repo, args, true).out;
}

namespace {

// The numbers of a hunk header "@@ -o[,c] +n[,s] @@".
struct HunkHeader {
  // The counts start at 1 because git leaves a count of 1 out: "@@ -2 +1,0 @@" reads as o 2, c 1,
  // n 1, s 0.
  unsigned o = 0, c = 1, n = 0, s = 1;
};

std::optional<HunkHeader> hunk_header_of(const std::string& line) {
  if (!line.starts_with("@@ -")) return std::nullopt;
  HunkHeader h;
  if (std::sscanf(line.c_str() + 4, "%u,%u", &h.o, &h.c) < 2) h.c = 1;
  const auto plus = line.find(" +");
  if (plus == std::string::npos) return std::nullopt;
  if (std::sscanf(line.c_str() + plus + 2, "%u,%u", &h.n, &h.s) < 2) h.s = 1;
  return h;
}

}  // namespace

core::Json hunks_of(const std::string& diff_text) {
  core::Json hunks = core::Json::array();
  for (const auto& line : output_lines(diff_text)) {
    // A content line begins with its own mark, so file text that looks like a hunk header is not
    // matched here.
    if (const auto h = hunk_header_of(line)) hunks.push_back({{"c", h->c}, {"n", h->n}, {"o", h->o}, {"s", h->s}});
  }
  return hunks;
}

std::optional<ComparedSides> sides_of(const std::string& diff_text) {
  ComparedSides sides;
  bool any = false;
  unsigned old_left = 0, new_left = 0;  // the lines still to come in the hunk being read
  for (const auto& line : output_lines(diff_text)) {
    // Only the counts tell where a hunk ends. Inside one, "--- x" is the removed line "-- x";
    // outside, it is a file header and is skipped.
    if (old_left == 0 && new_left == 0) {
      if (const auto h = hunk_header_of(line)) {
        any = true;
        old_left = h->c;
        new_left = h->s;
      }
      continue;
    }
    // The backslash line is git's note on a missing last line feed; it belongs to neither side and
    // must not lower the counts.
    if (line.empty() || line[0] == '\\') continue;
    const std::string text = line.substr(1);
    if (line[0] == ' ' || line[0] == '-') {
      sides.left.push_back(text);
      --old_left;
    }
    if (line[0] == ' ' || line[0] == '+') {
      sides.right.push_back(text);
      --new_left;
    }
  }
  // No hunk, as for equal files, is kept apart from a hunk with one empty side, as for an added
  // file.
  if (!any) return std::nullopt;
  return sides;
}

GitsComparison gits_comparison(const std::filesystem::path& repo, const std::vector<std::string>& revisions,
                               const std::vector<std::string>& files, const std::vector<std::string>& options) {
  std::vector<std::string> zero = options;
  zero.push_back("-U0");
  std::vector<std::string> whole = options;
  // Enough context to join all changes into one hunk that spans the whole file.
  whole.push_back("-U100000000");
  return {hunks_of(gits_diff(repo, zero, revisions, files)), sides_of(gits_diff(repo, whole, revisions, files))};
}

void expect_gits_unified_diff(const core::Json& lines, const std::string& git_output) {
  const auto expected = output_lines(git_output);
  std::size_t shown = lines.size();
  // The size check comes first because an empty array has no last element.
  if (shown > 0 && lines.back()["t"] == "meta" && lines.back()["s"].get<std::string>().starts_with("… ")) --shown;
  ASSERT_LE(shown, expected.size());
  if (shown == lines.size()) {
    EXPECT_EQ(shown, expected.size()) << "lines left out without a notice";
  }
  for (std::size_t i = 0; i < shown; ++i) {
    const std::string t = lines[i]["t"];
    const std::string text = (t == "add" ? "+" : t == "del" ? "-" : "") + lines[i]["s"].get<std::string>();
    // When lines were left out, the last one shown may be cut as well, so it only has to be a
    // beginning of git's line.
    if (i + 1 == shown && shown < expected.size()) {
      EXPECT_TRUE(expected[i].starts_with(text)) << "line " << i;
    } else {
      ASSERT_EQ(text.substr(0, 200), expected[i].substr(0, 200)) << "line " << i;
      EXPECT_EQ(text.size(), expected[i].size()) << "line " << i;
    }
  }
}

}  // namespace views_test
