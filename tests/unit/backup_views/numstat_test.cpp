/*
 * Pins the reading of git's zero-separated listings. Pieces are cut at zero bytes,
 * parse_numstat_entry takes one entry from them at a time, and the history and commit file readers
 * build their JSON from such entries. Paths are taken as they stand, so tabs, blanks, arrows and
 * braces in a name must survive, and a rename goes by its new path. Malformed pieces are passed
 * over without ending the read.
 */
#include "backup/numstat.h"

#include <gtest/gtest.h>

#include "backup/commit_files.h"
#include "backup/history.h"
#include "core/json.h"

namespace backup {
namespace {

TEST(ParseNumstatEntry, ReadsThePathWholeAndARenameByItsNewPath) {
  using namespace std::string_literals;
  // As "--numstat -z" writes them: a rename's path field is empty, its two paths follow.
  const std::string output =
      "1\t2\tsrc/a.c\0"
      "3\t0\tx => y.txt\0"
      "1\t1\t{a => b}.txt\0"
      "0\t0\t\0old.txt\0new → name.txt\0"
      "-\t-\timg.png\0"
      "short piece\0"
      "4\t4\t\u3000memo\tname.txt \0"s;
  // The pieces keep their place between calls, so a rename's entry must use up its two paths as
  // well, or the next call would start on them. "short piece" has no tabs and is skipped, which
  // leaves six entries of seven.
  NulPieces pieces(output);
  std::vector<std::vector<std::string>> seen;
  while (const auto entry = parse_numstat_entry(pieces)) {
    seen.push_back({std::string(entry->added), std::string(entry->deleted), std::string(entry->file)});
  }
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"1", "2", "src/a.c"},
                                                        {"3", "0", "x => y.txt"},
                                                        {"1", "1", "{a => b}.txt"},
                                                        {"0", "0", "new → name.txt"},
                                                        {"-", "-", "img.png"},
                                                        {"4", "4", "\u3000memo\tname.txt "}}));
}

TEST(ParseSignedCount, AcceptsOnlyPlainDecimalNumbers) {
  // The limits of 64 bits are both accepted, and one past the upper limit gives no value instead
  // of wrapping. The whole text must be the number: one sign is fine, blanks or letters on either
  // side are not.
  const struct {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+7", 7},
      {"-3", -3},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_signed_count(c.text), c.value) << c.text;
}

TEST(SplitTabFields, KeepsFurtherTabsInTheLastField) {
  using V = std::vector<std::string_view>;
  // The limit of 3 stops the splitting after two tabs, which is how a path with tabs in it stays
  // whole.
  EXPECT_EQ(split_tab_fields("a\tb\tc\td", 3), (V{"a", "b", "c\td"}));
  EXPECT_EQ(split_tab_fields("a\t\t", 3), (V{"a", "", ""}));
  EXPECT_EQ(split_tab_fields("M", 3), (V{"M"}));
  // Empty text still gives one empty field, so the result has a first element here too.
  EXPECT_EQ(split_tab_fields("", 3), (V{""}));
}

TEST(ParseHistoryOutput, SumsTextCountsAndCountsBinaryFiles) {
  // As "git log -z" writes it: every field and numstat entry ended by a zero byte, an empty
  // piece after a commit's entries; a rename's entry is followed by its two paths.
  using namespace std::string_literals;
  // The literal is broken before each date because "\0" followed by digits would be read as one
  // octal escape. The rename's old path has tabs of its own; taken for an entry, it would raise
  // the file count to 5.
  const std::string output =
      "aaa111\0aaa\0" "2024-05-01T10:00:00+08:00\0张三\0  two files\n"
      "3\t1\tsrc/a.c\0"
      "-\t-\timg.png\0"
      "x\t2\tweird.txt\0"
      "1\t1\t\0old\tname\t9\t9\0new\0"
      "\0"
      "bbb222\0bbb\0" "2024-04-30T09:00:00+08:00\0Li\0merge\0"
      "   \0ccc\0d\0a\0no hash\n1\t1\tf\0\0"
      "eee555\0eee\0e\0\x01\x1f\0\x01sub\x1fject\0"
      "ddd444\0ddd"s;
  const auto entries = parse_history_output(output);
  // For the first commit, ins is 3 + 1 and del is 1 + 2 + 1, both 4: "-" and "x" add nothing, yet
  // their files count. The record with a blank hash is dropped along with its entry, and the last
  // one, which breaks off after two fields, gets empty text for the others.
  const core::Json expected = core::Json::parse(R"([
    {"author":"张三","date":"2024-05-01T10:00:00+08:00","del":4,"files":4,"hash":"aaa111",
     "ins":4,"short":"aaa","subject":"  two files"},
    {"author":"Li","date":"2024-04-30T09:00:00+08:00","del":0,"files":0,"hash":"bbb222",
     "ins":0,"short":"bbb","subject":"merge"},
    {"author":"\u0001\u001f","date":"e","del":0,"files":0,"hash":"eee555","ins":0,"short":"eee",
     "subject":"\u0001sub\u001fject"},
    {"author":"","date":"","del":0,"files":0,"hash":"ddd444","ins":0,"short":"ddd","subject":""}
  ])");
  EXPECT_EQ(entries, expected) << entries.dump(1);
  EXPECT_EQ(core::to_json_text(parse_history_output("")), "[]");
}

TEST(JoinCommitFiles, MatchesCountsByNewPath) {
  using namespace std::string_literals;
  // Each status is followed by one path, or by two for a rename. The closing "T" has none, and its
  // entry is kept with an empty file name and null counts.
  const std::string names =
      "M\0src/a.c\0"
      "R100\0old.txt\0new.txt\0"
      "R090\0src/x/f.c\0src/y/f.c\0"
      "M\0new.txt\0"                     // the same path as a rename's new one: its own entry
      "A\0img.png\0"
      "M\0x => y.txt\0"
      "M\0{a => b}.txt\0"
      "D\0gone.c\0"
      "A\0src/a.c\0"                     // the same entry again: the later code, the first place
      "T\0"s;
  // Counts are looked up by path and not by position: the single row for new.txt serves both
  // entries of that name. "abc" is no number, so gone.c has a null ins beside a del of 5.
  const std::string counts =
      "1\t2\tsrc/a.c\0"
      "0\t0\t\0old.txt\0new.txt\0"
      "4\t1\t\0src/x/f.c\0src/y/f.c\0"
      "-\t-\timg.png\0"
      "3\t1\tx => y.txt\0"
      "2\t2\t{a => b}.txt\0"
      "abc\t5\tgone.c\0"
      "short piece\0"s;
  const core::Json expected = core::Json::parse(R"([
    {"del":2,"file":"src/a.c","ins":1,"status":"A"},
    {"del":0,"file":"new.txt","ins":0,"oldFile":"old.txt","status":"R100"},
    {"del":1,"file":"src/y/f.c","ins":4,"oldFile":"src/x/f.c","status":"R090"},
    {"del":0,"file":"new.txt","ins":0,"status":"M"},
    {"del":null,"file":"img.png","ins":null,"status":"A"},
    {"del":1,"file":"x => y.txt","ins":3,"status":"M"},
    {"del":2,"file":"{a => b}.txt","ins":2,"status":"M"},
    {"del":5,"file":"gone.c","ins":null,"status":"D"},
    {"del":null,"file":"","ins":null,"status":"T"}
  ])");
  EXPECT_EQ(join_commit_files(names, counts), expected) << join_commit_files(names, counts).dump(1);
  EXPECT_EQ(core::to_json_text(join_commit_files("", "")), "[]");
}

}  // namespace
}  // namespace backup
