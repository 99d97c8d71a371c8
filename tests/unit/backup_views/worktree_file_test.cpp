#include "backup/worktree_file.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

TEST(WorktreeFilePath, OnlyRelativePathsWithoutParentSteps) {
  const struct {
    const char* file;
    bool has_path;
  } cases[] = {
      {"a.txt", true},          {"dir/sub/a.txt", true}, {"./a.txt", true},
      {"名字 with blank", true}, {"a..b.txt", true},      {"..", false},
      {"../a.txt", false},      {"dir/../a.txt", false}, {"dir/..", false},
      {"/etc/passwd", false},
  };
  for (const auto& c : cases) {
    const auto path = worktree_file_path("/work/repo", c.file);
    EXPECT_EQ(path.has_value(), c.has_path) << c.file;
    if (path) {
      EXPECT_EQ(*path, std::filesystem::path("/work/repo") / c.file);
    }
  }
}

}  // namespace
}  // namespace backup
