/*
 * Writes files of known size and content into a fresh temporary folder and checks what the
 * whole-file and first-part readers return for them. The whole-file reader either gives back every
 * byte or fails with a text; the first-part reader cuts at a caller's limit and reports whether
 * more follows. Sizes sit just below, at and just above the limits, where an off-by-one would
 * show.
 */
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
    // The second case needs an explicit length because of its NUL: ten written bytes plus the
    // literal's own terminator make 11.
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
    // Compared inside EXPECT_TRUE, so a mismatch prints the case name and not kWholeFileLimit
    // bytes.
    EXPECT_TRUE(*read == c.bytes) << c.name;
  }
}

// Each failure takes the caller's read-failure path: the text is only what the caller shows.
TEST(ReadWholeFile, MissingFolderAndOversizedFilesFail) {
  const test_support::TempDir dir;
  // One byte over; the test above reads a file of exactly kWholeFileLimit bytes, so together they
  // fix the limit as inclusive.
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
  // The wording and number differ between systems, so only the common suffix is checked.
  EXPECT_NE(folder.error().find("(os error "), std::string::npos) << folder.error();
}

TEST(ReadFileStart, TheFirstBytesAndWhetherMoreFollow) {
  const test_support::TempDir dir;
  constexpr std::size_t limit = 100000;
  using platform::OverLimit;
  const struct {
    std::string name;
    std::size_t size;
    OverLimit over;
    // For 100001 bytes KeepStart keeps 100000 and ReadNothing keeps 0, yet both report more.
    std::size_t kept;
    bool more;
  } cases[] = {
      {"empty", 0, OverLimit::KeepStart, 0, false},
      {"below", limit - 1, OverLimit::KeepStart, limit - 1, false},
      {"at the limit", limit, OverLimit::KeepStart, limit, false},
      {"over", limit + 1, OverLimit::KeepStart, limit, true},
      {"at the limit, nothing read over it", limit, OverLimit::ReadNothing, limit, false},
      {"over, nothing read", limit + 1, OverLimit::ReadNothing, 0, true},
  };
  for (const auto& c : cases) {
    std::string bytes(c.size, '\0');
    // The pattern repeats every 251 bytes, out of step with power-of-two blocks: byte 4096 holds
    // 80, not 0, so a block repeated or skipped shows.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    test_support::write_file(dir / c.name, bytes);
    const auto start = platform::read_file_start(dir / c.name, limit, c.over);
    ASSERT_TRUE(start.ok()) << c.name << ": " << start.error();
    EXPECT_TRUE(start->bytes == bytes.substr(0, c.kept)) << c.name;
    EXPECT_EQ(start->more, c.more) << c.name;
  }
  // A sparse gigabyte: its first part only is read.
  const fs::path sparse = dir / "sparse";
  test_support::write_file(sparse, "");
  // Growing a file this way fills it with zeros, hence the NUL bytes expected below.
  fs::resize_file(sparse, std::uintmax_t(1) << 30);
  const auto start = platform::read_file_start(sparse, limit);
  ASSERT_TRUE(start.ok()) << start.error();
  EXPECT_TRUE(start->bytes == std::string(limit, '\0'));
  EXPECT_TRUE(start->more);
  EXPECT_FALSE(platform::read_file_start(dir / "missing", limit).ok());
  EXPECT_FALSE(platform::read_file_start(dir.path(), limit).ok());
}

}  // namespace
