#include "backup/numstat.h"

#include <gtest/gtest.h>

#include "backup/commit_files.h"
#include "backup/history.h"
#include "core/json.h"

namespace backup {
namespace {

TEST(NumstatLookupKey, ResolvesPlainAndBraceRenames) {
  const struct {
    const char* field;
    const char* key;
  } cases[] = {
      {"src/a.c", "src/a.c"},
      {"  src/a.c \r", "src/a.c"},
      {"old.txt => new.txt", "new.txt"},
      {"src/{a => b}/x.c", "src/b/x.c"},
      {"src/{old.c => new.c}", "src/new.c"},
      {"{ => sub}/x.c", "sub/x.c"},          // moved into a new folder
      {"{a => }/x", "x"},                     // moved out of a folder
      {"top/{a => }/x", "top/x"},
      {"{a/b => c}/d.txt", "c/d.txt"},
      {"文档/{旧 => 新}/说明.md", "文档/新/说明.md"},
  };
  for (const auto& c : cases) EXPECT_EQ(numstat_lookup_key(c.field), c.key) << c.field;
}

TEST(ParseSignedCount, AcceptsOnlyPlainDecimalNumbers) {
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
  EXPECT_EQ(split_tab_fields("a\tb\tc\td", 3), (V{"a", "b", "c\td"}));
  EXPECT_EQ(split_tab_fields("a\t\t", 3), (V{"a", "", ""}));
  EXPECT_EQ(split_tab_fields("M", 3), (V{"M"}));
  EXPECT_EQ(split_tab_fields("", 3), (V{""}));
}

TEST(ParseHistoryOutput, SumsTextCountsAndCountsBinaryFiles) {
  // As "git log -z" writes it: every field and numstat entry ended by a zero byte, an empty
  // piece after a commit's entries; a rename's entry is followed by its two paths.
  using namespace std::string_literals;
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
  const std::string names =
      "M\tsrc/a.c\n"
      "R100\told.txt\tnew.txt\n"
      "R090\tsrc/x/f.c\tsrc/y/f.c\n"
      "R100\tmoved.c\tsub/moved.c\n"
      "A\timg.png\n"
      "\n"
      "D\tgone.c\n"
      "A\tsrc/a.c\n"
      "T\n";
  const std::string counts =
      "1\t2\tsrc/a.c\n"
      "0\t0\told.txt => new.txt\n"
      "4\t1\tsrc/{x => y}/f.c\n"
      "0\t0\t{ => sub}/moved.c\n"
      "-\t-\timg.png\n"
      "abc\t5\tgone.c\n"
      "short line\n";
  const core::Json expected = core::Json::parse(R"([
    {"del":2,"file":"src/a.c","ins":1,"status":"A"},
    {"del":0,"file":"old.txt → new.txt","ins":0,"status":"R100"},
    {"del":1,"file":"src/x/f.c → src/y/f.c","ins":4,"status":"R090"},
    {"del":0,"file":"moved.c → sub/moved.c","ins":0,"status":"R100"},
    {"del":null,"file":"img.png","ins":null,"status":"A"},
    {"del":5,"file":"gone.c","ins":null,"status":"D"},
    {"del":null,"file":"","ins":null,"status":"T"}
  ])");
  EXPECT_EQ(join_commit_files(names, counts), expected);
  EXPECT_EQ(core::to_json_text(join_commit_files("", "")), "[]");
}

}  // namespace
}  // namespace backup
