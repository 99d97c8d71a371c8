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
  const std::string output =
      "\x01" "aaa111\x1f" "aaa\x1f" "2024-05-01T10:00:00+08:00\x1f" "张三\x1f" "  two files\n"
      "3\t1\tsrc/a.c\n"
      "-\t-\timg.png\n"
      "x\t2\tweird.txt\n"
      "\n"
      "\x01" "bbb222\x1f" "bbb\x1f" "2024-04-30T09:00:00+08:00\x1f" "Li\x1f" "merge\n"
      "\x01" "   \x1f" "ccc\x1f" "d\x1f" "a\x1f" "no hash\n"
      "\x01" "ddd444\x1f" "ddd\n"
      "1\t1\n";
  const auto entries = parse_history_output(output);
  const core::Json expected = core::Json::parse(R"([
    {"author":"张三","date":"2024-05-01T10:00:00+08:00","del":3,"files":3,"hash":"aaa111",
     "ins":3,"short":"aaa","subject":"  two files"},
    {"author":"Li","date":"2024-04-30T09:00:00+08:00","del":0,"files":0,"hash":"bbb222",
     "ins":0,"short":"bbb","subject":"merge"},
    {"author":"","date":"","del":0,"files":0,"hash":"ddd444","ins":0,"short":"ddd","subject":""}
  ])");
  EXPECT_EQ(entries, expected);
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
