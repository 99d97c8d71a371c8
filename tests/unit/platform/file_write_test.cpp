#include "platform/file_write.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;

TEST(WriteNewFile, CreatesOnlyWhereNothingIsYet) {
  const test_support::TempDir dir;
  const fs::path folder = dir / "鹿灯 工作区";
  fs::create_directories(folder);
  const fs::path file = folder / ".gitignore";

  ASSERT_TRUE(platform::write_new_file(file, "first\n").ok());
  EXPECT_EQ(read_file(file), "first\n");

  // The create is exclusive: a file that exists by now keeps its content.
  const auto again = platform::write_new_file(file, "second\n");
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("(os error "), std::string::npos) << again.error();
  EXPECT_EQ(read_file(file), "first\n");

  EXPECT_FALSE(platform::write_new_file(folder, "x").ok());  // a folder is there
  EXPECT_FALSE(platform::write_new_file(folder / "missing" / "f", "x").ok());
}

TEST(ReplaceFile, CreatesOrReplacesTheWholeContent) {
  const test_support::TempDir dir;
  const fs::path file = dir / "鹿灯.cjs";
  ASSERT_TRUE(platform::replace_file(file, "a longer first text").ok());
  ASSERT_TRUE(platform::replace_file(file, "short").ok());
  EXPECT_EQ(read_file(file), "short");
  const auto failed = platform::replace_file(dir / "missing" / "f", "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
}

TEST(ReplacePrivateFile, ReplacesTheWholeFileAndLeavesNothingBeside) {
  const test_support::TempDir dir;
  const fs::path file = dir / "鹿灯.json";
  ASSERT_TRUE(platform::replace_private_file(file, "a longer first text").ok());
  ASSERT_TRUE(platform::replace_private_file(file, std::string("se\0cond", 7)).ok());
  EXPECT_EQ(read_file(file), std::string("se\0cond", 7));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  const auto failed = platform::replace_private_file(dir / "missing" / "f", "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
