#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/file_write.h"
#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;

unsigned mode_of(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(ReplacePrivateFile, IsTheOwnersAloneWhateverTheUmaskOrTheEarlierFile) {
  const test_support::TempDir dir;
  const fs::path file = dir / "secret.json";
  const mode_t old_mask = ::umask(0);
  const auto written = platform::replace_private_file(file, "first");
  ::umask(old_mask);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(mode_of(file), 0600u);

  fs::permissions(file, fs::perms(0644));
  ASSERT_TRUE(platform::replace_private_file(file, "second").ok());
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(test_support::read_file(file), "second");
}

}  // namespace
