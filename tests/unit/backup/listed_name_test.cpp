#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backup/listed_name.h"
#include "support/test_support.h"

namespace {

TEST(UnquoteGitPath, UndoesGitsCQuotingOnly) {
  const struct {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {R"("with space.txt")", "with space.txt"},
      {R"("tab\there")", "tab\there"},
      {R"("q\"uote\\back")", "q\"uote\\back"},
      {R"("\346\226\207.txt")", "文.txt"},
      {R"("nl\nx\a\b\v\f\r")", "nl\nx\a\b\v\f\r"},
      {"plain.txt", std::nullopt},
      {"\"", std::nullopt},
      {R"("open)", std::nullopt},
      {R"("bad\q")", std::nullopt},
      {R"("trailing\")", std::nullopt},
      {R"("\77")", std::nullopt},
      {R"("\400")", std::nullopt},
      {R"("in"side")", std::nullopt},
      {R"("")", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::unquote_git_path(c.text), c.expected) << c.text;
}

TEST(ParseListedName, GivesTheCommittedAndTheWorkTreePath) {
  const struct {
    std::string listed;
    std::string committed;
    std::string work_tree;
  } cases[] = {
      {"src/a.c", "src/a.c", "src/a.c"},
      {"-rf", "-rf", "-rf"},
      {"", "", ""},
      {"中文.txt", "中文.txt", "中文.txt"},
      // The pending list: quoted names, and renames as 'old -> new'.
      {R"("my notes.txt")", "my notes.txt", "my notes.txt"},
      {R"("a -> b")", "a -> b", "a -> b"},
      {"a.txt -> b.txt", "a.txt", "b.txt"},
      {R"(a.txt -> "b c.txt")", "a.txt", "b c.txt"},
      {R"("a -> b" -> c.txt)", "a -> b", "c.txt"},
      {R"("x y" -> "p -> q")", "x y", "p -> q"},
      {R"(old -> "new\tname")", "old", "new\tname"},
      {R"(a -> "b → c")", "a", "b → c"},
      // The name-status lists: blanks unquoted, renames as 'old → new'.
      {"my notes.txt", "my notes.txt", "my notes.txt"},
      {"old name.txt → new name.txt", "old name.txt", "new name.txt"},
      {"a b → c -> d", "a b", "c -> d"},
      {R"("q\"1" → "q\"2")", "q\"1", "q\"2"},
      // A quoted old side without an arrow after it is no list's rename: taken as it stands.
      {R"("a" b -> c)", R"("a" b -> c)", R"("a" b -> c)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(backup::parse_listed_name(c.listed), (backup::ListedPaths{c.committed, c.work_tree})) << c.listed;
  }
}

TEST(ListedPaths, ANameThatStandsInTheWorkTreeIsTakenAsItIs) {
  // Names that Windows allows too.
  test_support::TempDir top;
  test_support::write_file(top / "x → y.txt", "x");
  EXPECT_EQ(backup::listed_paths(top.str(), "x → y.txt"), (backup::ListedPaths{"x → y.txt", "x → y.txt"}));
  EXPECT_EQ(backup::listed_paths(top.str(), "x → z.txt"), (backup::ListedPaths{"x", "z.txt"}));
  EXPECT_EQ(backup::listed_paths(top.str(), R"("y z.txt")"), (backup::ListedPaths{"y z.txt", "y z.txt"}));
}

}  // namespace
