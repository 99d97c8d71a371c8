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
  backup::OutputLines lines(text);
  Lines seen;
  while (auto line = backup::next_nonblank_line(lines)) seen.push_back(*line);
  return seen;
}

TEST(NextNonblankLine, SkipsBlankLinesAndKeepsTheLineUntrimmed) {
  EXPECT_EQ(drain_nonblank(""), Lines{});
  EXPECT_EQ(drain_nonblank("\n \n\t\n"), Lines{});
  EXPECT_EQ(drain_nonblank(" a.txt \n\n\u3000\nb\r\n"), (Lines{" a.txt ", "b"}));
}

std::vector<core::Json> porcelain_entries(const std::string& output) {
  backup::OutputLines lines(output);
  std::vector<core::Json> entries;
  while (auto entry = backup::parse_porcelain_line(lines)) entries.push_back(backup::to_json(*entry));
  return entries;
}

TEST(ParsePorcelainLine, ReadsCodeAndFileByByteOffsets) {
  const struct {
    std::string line;
    std::string code;
    std::string file;
  } cases[] = {
      {"?? new file.txt", "??", "new file.txt"},
      {" M src/a.c", "M", "src/a.c"},
      {"A  added.txt", "A", "added.txt"},
      {"MM both.txt", "MM", "both.txt"},
      {" D gone.txt", "D", "gone.txt"},
      {"R  a.txt -> b.txt", "R", "a.txt -> b.txt"},
      {"?? 文档/说明.md", "??", "文档/说明.md"},
      {"?? \"tab\\there.txt\"", "??", "\"tab\\there.txt\""},  // git's quoting passed on
      {"?? -rf", "??", "-rf"},
      {"?? dir/", "??", "dir/"},
      {"M", "", ""},       // shorter than two bytes: no code
      {" M", "M", ""},     // exactly two bytes
      {" M ", "M", ""},    // three bytes: no file part
      {" M  x ", "M", "x"},
      {"?? \"q\\\"uote\\\\d\"", "??", "\"q\\\"uote\\\\d\""},
      {"?? ctl\x01\x1f", "??", "ctl\x01\x1f"},
  };
  for (const auto& c : cases) {
    const auto entries = porcelain_entries(c.line + "\n");
    ASSERT_EQ(entries.size(), 1u) << c.line;
    const std::string expected = core::to_json_text(core::Json{{"code", c.code}, {"file", c.file}});
    EXPECT_EQ(core::to_json_text(entries[0]), expected) << c.line;
    // The reply's own writer gives the same text.
    std::string written;
    backup::append_pending_json(written, backup::parse_porcelain_entry(c.line));
    EXPECT_EQ(written, expected) << c.line;
  }
}

TEST(ParsePorcelainLine, WalksAWholeOutputSkippingBlankLines) {
  const auto entries = porcelain_entries("?? b.txt\r\n\n M a.txt\n   \n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(core::to_json_text(entries[0]), R"({"code":"??","file":"b.txt"})");
  EXPECT_EQ(core::to_json_text(entries[1]), R"({"code":"M","file":"a.txt"})");
  EXPECT_TRUE(porcelain_entries("").empty());
}

TEST(ParseNameStatusLine, SplitsIntoAtMostThreeFields) {
  const struct {
    std::string line;
    std::string status;
    std::string file;
    std::string new_path;
  } cases[] = {
      {"M\tsrc/a.c", "M", "src/a.c", "src/a.c"},
      {"A\t新文件.txt", "A", "新文件.txt", "新文件.txt"},
      {"R100\told.txt\tnew.txt", "R100", "old.txt → new.txt", "new.txt"},
      {"C075\tsrc/a.c\tsrc/b.c ", "C075", "src/a.c → src/b.c", "src/b.c"},  // the new path is trimmed
      {"R090\ta\tb\tc", "R090", "a → b\tc", "b\tc"},                     // further tabs stay
      {"M\t spaced name ", "M", " spaced name ", " spaced name "},        // two fields: untrimmed
      {" D \tx", "D", "x", "x"},
      {" M ", "M", "", ""},                                              // no tab at all
      {"M\t", "M", "", ""},
  };
  for (const auto& c : cases) {
    backup::OutputLines lines(c.line + "\n");
    const auto entry = backup::parse_name_status_line(lines);
    ASSERT_TRUE(entry.has_value()) << c.line;
    EXPECT_EQ(core::to_json_text(backup::to_json(*entry)),
              core::to_json_text(core::Json{{"file", c.file}, {"status", c.status}}))
        << c.line;
    EXPECT_EQ(entry->new_path, c.new_path) << c.line;
    EXPECT_FALSE(backup::parse_name_status_line(lines).has_value());
  }
}

TEST(ParseNameStatusLine, SkipsBlankLinesAndKeepsKeyOrder) {
  backup::OutputLines lines("\n  \nM\ta\r\n\nD\tb\n");
  const auto first = backup::parse_name_status_line(lines);
  const auto second = backup::parse_name_status_line(lines);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(core::to_json_text(backup::to_json(*first)), R"({"file":"a","status":"M"})");
  EXPECT_EQ(second->file, "b");
  EXPECT_FALSE(backup::parse_name_status_line(lines).has_value());
}

}  // namespace
