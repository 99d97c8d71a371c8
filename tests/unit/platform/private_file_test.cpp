/*
 * Writes a file meant for its owner alone, then checks its mode, its bytes and the folder around
 * it, over both a fresh name and a wider old file. A second test checks how a failed write is
 * reported.
 */
#include "platform/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(PrivateFile, IsTheOwnersAloneAndReplacesAWiderFileWhole) {
  test_support::TempDir dir;
  const fs::path file = dir / "secret.json";
  // A mask of zero strips no permission bits, so the 0600 below must come from the write itself.
  const mode_t old_mask = ::umask(0);
  ASSERT_TRUE(platform::write_private_file(file.string(), "first").ok());
  ::umask(old_mask);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(test_support::read_file(file), "first");

  fs::permissions(file, fs::perms(0644));
  ASSERT_TRUE(platform::write_private_file(file.string(), std::string("se\0cond", 7)).ok());
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(test_support::read_file(file), std::string("se\0cond", 7));
  // One entry means no temporary file stayed behind beside secret.json.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PrivateFile, AMissingFolderIsTheSystemsFailure) {
  test_support::TempDir dir;
  const auto written = platform::write_private_file((dir / "missing" / "f").string(), "x");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
