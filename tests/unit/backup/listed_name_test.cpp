#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backup/listed_name.h"
#include "shell/command.h"

namespace {

// A name comes back as the page got it: "file" whole, whatever it holds, and "oldFile" for a
// rename; nothing is split, unquoted or looked up on disk.
TEST(ReadListedPaths, TakesFileAndOldFileAsTheyAre) {
  const struct {
    core::Json args;
    backup::ListedPaths expected;
  } cases[] = {
      {{{"file", "x → y.txt"}}, {"x → y.txt", "x → y.txt"}},
      {{{"file", "a.txt -> b.txt"}}, {"a.txt -> b.txt", "a.txt -> b.txt"}},
      {{{"file", "\"a b.txt\""}}, {"\"a b.txt\"", "\"a b.txt\""}},
      {{{"file", "\u3000memo.txt"}}, {"\u3000memo.txt", "\u3000memo.txt"}},
      {{{"file", "new.txt"}, {"oldFile", "old → name.txt"}}, {"old → name.txt", "new.txt"}},
      {{{"file", "a.txt"}, {"oldFile", nullptr}}, {"a.txt", "a.txt"}},
      {{{"file", "a.txt"}, {"oldFile", ""}}, {"a.txt", "a.txt"}},
  };
  for (const auto& c : cases) {
    const auto read = backup::read_listed_paths(shell::CommandArgs("backup_file_diff", c.args));
    ASSERT_TRUE(read.ok()) << c.args << ": " << read.error();
    EXPECT_EQ(read.value(), c.expected) << c.args;
  }
  const auto wrong = backup::read_listed_paths(shell::CommandArgs("backup_file_diff", core::Json{{"file", "a"}, {"oldFile", 3}}));
  ASSERT_FALSE(wrong.ok());
  EXPECT_TRUE(wrong.error().starts_with("invalid args `oldFile` for command `backup_file_diff`: ")) << wrong.error();
}

}  // namespace
