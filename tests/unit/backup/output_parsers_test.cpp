/*
 * Checks the parsers that turn command output into lines and file entries. One family splits on
 * newlines, either all at once, up to a limit, or one non-blank line at a time; the other walks
 * NUL-separated pieces with a NulPieces cursor. The porcelain and name-status parsers share that
 * cursor with their caller and move it on by one to three pieces per entry, so taking too few or
 * too many would misread whatever follows. Entries are compared as JSON text, which also pins the
 * order of the keys.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backup/name_status.h"
#include "backup/output_lines.h"
#include "backup/porcelain.h"
#include "core/json.h"

namespace {

using Lines = std::vector<std::string>;

// A final newline ends a line and does not open another: "a\n\n" splits into a, empty, empty, and
// only the last piece is dropped, leaving two lines. Empty text therefore has no lines, while a
// lone newline has one.
TEST(SplitOutputLines, KeepsInnerEmptyPiecesAndDropsOnlyTheLastEmptyOne) {
  const struct {
    std::string text;
    Lines expected;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\n\n", {"a", ""}},
      {"\n\n", {"", ""}},
      {"a\r\r\nb", {"a\r", "b"}},  // only one carriage return per piece goes
      {"a\rb\n", {"a\rb"}},        // a carriage return inside a line stays
      {"a\r", {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::split_output_lines(c.text), c.expected) << c.text;
}

TEST(LeadingOutputLines, StopsAtTheLimitAndTellsWhetherMoreFollow) {
  const struct {
    std::string text;
    std::size_t limit;
    Lines expected;
    // True only if at least one further line exists past the limit. With limit 2, "a\nb\n" has
    // nothing left after b, so it is false even though the limit was reached.
    bool more;
  } cases[] = {
      {"", 0, {}, false},
      {"a", 0, {}, true},
      {"\n", 0, {}, true},
      {"\r", 0, {}, false},  // a last piece that is only a carriage return is no line
      {"a\nb\n", 2, {"a", "b"}, false},
      {"a\nb\n\r", 2, {"a", "b"}, false},
      {"a\nb\n\n", 2, {"a", "b"}, true},  // an empty line before the end still is one
      {"a\nb\nc", 2, {"a", "b"}, true},
      {"a\r\nb", 1, {"a"}, true},
      {"a\nb", 5, {"a", "b"}, false},
  };
  for (const auto& c : cases) {
    const auto leading = backup::leading_output_lines(c.text, c.limit);
    EXPECT_EQ(Lines(leading.lines.begin(), leading.lines.end()), c.expected) << c.text << " " << c.limit;
    EXPECT_EQ(leading.more, c.more) << c.text << " " << c.limit;
  }
}

Lines drain_nonblank(const std::string& text) {
  // The cursor lives outside the loop, as each call continues where the previous one stopped.
  backup::OutputLines lines(text);
  Lines seen;
  while (auto line = backup::next_nonblank_line(lines)) seen.push_back(*line);
  return seen;
}

TEST(NextNonblankLine, SkipsBlankLinesAndKeepsTheLineUntrimmed) {
  EXPECT_EQ(drain_nonblank(""), Lines{});
  EXPECT_EQ(drain_nonblank("\n \n\t\n"), Lines{});
  // A line holding just U+3000 counts as blank too, while the spaces around a.txt survive because
  // they may belong to the name.
  EXPECT_EQ(drain_nonblank(" a.txt \n\n\u3000\nb\r\n"), (Lines{" a.txt ", "b"}));
}

TEST(NulPieces, GivesEveryPieceUntouchedAndNoEmptyOneAfterTheLastNul) {
  using namespace std::string_literals;
  const struct {
    // The s suffix on the inputs keeps their NUL bytes; a string made from a plain literal would
    // end at the first one.
    std::string text;
    Lines expected;
  } cases[] = {
      {"", {}},
      {"\0"s, {""}},
      {"a", {"a"}},
      {"a\0b\0"s, {"a", "b"}},
      {"a\0\0b"s, {"a", "", "b"}},
      {" a \r\n\0\t\0"s, {" a \r\n", "\t"}},
  };
  for (const auto& c : cases) {
    backup::NulPieces pieces(c.text);
    Lines seen;
    while (const auto piece = pieces.next()) seen.emplace_back(*piece);
    // Whitespace and carriage returns are data here, unlike in the line splitters. An empty piece
    // between two NULs counts, but nothing is reported after the final NUL.
    EXPECT_EQ(seen, c.expected) << c.text;
  }
}

// Joins the entries with commas and adds no enclosing brackets, so several entries together are
// not a complete JSON document.
std::string pending_json(const std::string& output) {
  backup::NulPieces pieces(output);
  std::string written;
  // One call can consume two pieces, since a rename or copy keeps its old path in the piece after
  // its own.
  while (const auto entry = backup::parse_porcelain_line(pieces)) {
    if (!written.empty()) written += ',';
    backup::append_pending_json(written, *entry);
  }
  return written;
}

// The first two bytes are the status, trimmed for the JSON, and the path starts at the fourth
// byte, so any further space belongs to the name. An R or C in either column makes the parser take
// the next piece as the old path.
TEST(ParsePorcelainLine, ReadsEveryNameWholeAndARenameAsItsTwoPaths) {
  using namespace std::string_literals;
  // As "git status --porcelain -z" writes them: nothing quoted, a rename's new path first.
  const struct {
    std::string output;
    std::string json;
  } cases[] = {
      {"?? new file.txt\0"s, R"({"code":"??","file":"new file.txt"})"},
      {" M src/a.c\0"s, R"({"code":"M","file":"src/a.c"})"},
      {"MM both.txt\0"s, R"({"code":"MM","file":"both.txt"})"},
      {" D gone.txt\0"s, R"({"code":"D","file":"gone.txt"})"},
      {"?? \u3000memo.txt\0"s, "{\"code\":\"??\",\"file\":\"\u3000memo.txt\"}"},
      {" M memo.txt\u00a0\0"s, "{\"code\":\"M\",\"file\":\"memo.txt\u00a0\"}"},
      {"??  lead and trail \0"s, R"({"code":"??","file":" lead and trail "})"},
      {"?? x → y.txt\0"s, R"({"code":"??","file":"x → y.txt"})"},
      {"?? p -> q.txt\0"s, R"({"code":"??","file":"p -> q.txt"})"},
      {"?? \"a b.txt\"\0"s, R"({"code":"??","file":"\"a b.txt\""})"},
      {"?? tab\there\nline.txt\0"s, R"({"code":"??","file":"tab\there\nline.txt"})"},
      {"?? dir/\0"s, R"({"code":"??","file":"dir/"})"},
      {"R  new name.txt\0old name.txt\0"s, R"({"code":"R","file":"new name.txt","oldFile":"old name.txt"})"},
      {"RM b -> c\0a → b\0"s, R"({"code":"RM","file":"b -> c","oldFile":"a → b"})"},
      {"C  copy.txt\0source.txt\0"s, R"({"code":"C","file":"copy.txt","oldFile":"source.txt"})"},
      {" R added.txt\0was.txt\0"s, R"({"code":"R","file":"added.txt","oldFile":"was.txt"})"},  // an intent-to-add rename
      {"M"s, R"({"code":"M","file":""})"},     // shorter than three bytes: no path
      {" M "s, R"({"code":"M","file":""})"},
      {"?? ctl\x01\x1f\0"s, R"({"code":"??","file":"ctl\u0001\u001f"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(pending_json(c.output), c.json) << c.output;
}

TEST(ParsePorcelainLine, WalksAWholeOutputAndNeverReadsAnOldPathAsAnEntry) {
  using namespace std::string_literals;
  // The piece after the R entry becomes oldFile although it looks like an untracked file. The
  // empty piece that follows is skipped and does not end the walk, so a.txt is still found.
  EXPECT_EQ(pending_json("?? b.txt\0R  d.txt\0?? c.txt\0\0 M a.txt\0"s),
            R"({"code":"??","file":"b.txt"},{"code":"R","file":"d.txt","oldFile":"?? c.txt"},)"
            R"({"code":"M","file":"a.txt"})");
  EXPECT_EQ(pending_json(""), "");
}

// Here the status is a piece of its own and a rename gives the old path first, the reverse of the
// porcelain order. If the output ends early, a missing path is left empty, and a rename with a
// single path reports it as file without an oldFile.
TEST(ParseNameStatusLine, ReadsEveryPathWholeAndARenameAsItsTwoPaths) {
  using namespace std::string_literals;
  const struct {
    std::string output;
    std::string json;
  } cases[] = {
      {"M\0src/a.c\0"s, R"({"file":"src/a.c","status":"M"})"},
      {"A\0新文件.txt\0"s, R"({"file":"新文件.txt","status":"A"})"},
      {"M\0 spaced name \0"s, R"({"file":" spaced name ","status":"M"})"},
      {"M\0\u3000memo.txt\0"s, "{\"file\":\"\u3000memo.txt\",\"status\":\"M\"}"},
      {"M\0x → y.txt\0"s, R"({"file":"x → y.txt","status":"M"})"},
      {"R100\0old.txt\0new.txt\0"s, R"({"file":"new.txt","oldFile":"old.txt","status":"R100"})"},
      {"R090\0a\tb\0c → d\0"s, R"({"file":"c → d","oldFile":"a\tb","status":"R090"})"},
      {"C075\0src/a.c\0memo.txt\u00a0\0"s, "{\"file\":\"memo.txt\u00a0\",\"oldFile\":\"src/a.c\",\"status\":\"C075\"}"},
      {"D\0"s, R"({"file":"","status":"D"})"},                      // a status without its path
      {"R100\0only\0"s, R"({"file":"only","status":"R100"})"},       // a rename cut short
      {"\nM\0a\0"s, R"({"file":"a","status":"M"})"},                 // the status letters trimmed
  };
  for (const auto& c : cases) {
    backup::NulPieces pieces(c.output);
    const auto entry = backup::parse_name_status_line(pieces);
    ASSERT_TRUE(entry.has_value()) << c.output;
    EXPECT_EQ(core::to_json_text(backup::to_json(*entry)), c.json) << c.output;
    // The one entry must have used up every piece; a path left behind would show up here as a
    // second entry.
    EXPECT_FALSE(backup::parse_name_status_line(pieces).has_value()) << c.output;
  }
}

TEST(ParseNameStatusLine, WalksAWholeOutputInOrder) {
  using namespace std::string_literals;
  // The paths M and D look like status letters on purpose: R100 must claim both, giving a rename
  // from M to D. The empty piece where a status is due is passed over, and D with b follows.
  const std::string output = "M\0a\0R100\0M\0D\0\0D\0b\0"s;
  backup::NulPieces pieces(output);
  std::vector<std::string> seen;
  while (const auto entry = backup::parse_name_status_line(pieces)) seen.push_back(core::to_json_text(backup::to_json(*entry)));
  EXPECT_EQ(seen, (std::vector<std::string>{R"({"file":"a","status":"M"})", R"({"file":"D","oldFile":"M","status":"R100"})",
                                            R"({"file":"b","status":"D"})"}));
}

}  // namespace
