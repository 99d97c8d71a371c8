#include "platform/file_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(ReadWholeFile, ReadsEveryByteOfAFileUpToTheLimit) {
  const test_support::TempDir dir;
  const struct {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"鹿灯 设置.json", std::string("{\"a\":\0\r\n\xFF}", 11)},
      {"limit", std::string(platform::kWholeFileLimit, 'x')},
  };
  for (const auto& c : cases) {
    test_support::write_file(dir / c.name, c.bytes);
    const auto read = platform::read_whole_file(dir / c.name);
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error();
    EXPECT_TRUE(*read == c.bytes) << c.name;
  }
}

// Each failure takes the caller's read-failure path: the text is only what the caller shows.
TEST(ReadWholeFile, MissingFolderAndOversizedFilesFail) {
  const test_support::TempDir dir;
  test_support::write_file(dir / "large", std::string(platform::kWholeFileLimit + 1, 'x'));
  fs::create_directories(dir / "folder");
  const auto missing = platform::read_whole_file(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), platform::system_error_text(2));  // ENOENT, ERROR_FILE_NOT_FOUND
  const auto large = platform::read_whole_file(dir / "large");
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error(), platform::kFileTooLarge);
  const auto folder = platform::read_whole_file(dir / "folder");
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().find("(os error "), std::string::npos) << folder.error();
}

}  // namespace
