#include <gtest/gtest.h>

#include <string>

#include "backup/ticked_index.h"

namespace {

// A ticked name is the path git gives it, whichever way a caller wrote it, so that the staging,
// the commit and the index written back all name one path.
TEST(NormalizedTickedName, NamesThePathAsGitDoes) {
  const struct {
    const char* given;
    const char* path;
  } cases[] = {
      {"a.txt", "a.txt"},
      {"./a.txt", "a.txt"},
      {"dir//x.txt", "dir/x.txt"},
      {"dir/./x/", "dir/x/"},
      {"new/", "new/"},
      {"a/../b.txt", "b.txt"},
      {"a/b/../../c/", "c/"},
      {"目录/./文件 .md", "目录/文件 .md"},
      {"../outside.txt", "../outside.txt"},
      {"a/../../outside.txt", "a/../../outside.txt"},
      {".", "."},
      {"./", "./"},
      {"...", "..."},
      {".hidden/..x", ".hidden/..x"},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::normalized_ticked_name(c.given), c.path) << c.given;
}

}  // namespace
