#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/file_read.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// What else than a file a path may hold: each is refused at once, without a byte read, and
// stays as it was. A read that waits on a FIFO is let go by the test.
TEST(ReadWholeFile, OnlyARegularFileIsReadAndNothingElseHoldsTheCall) {
  const test_support::TempDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "endless");
  fs::create_directories(dir / "folder");
  test_support::write_file(dir / "kept" / "file.json", "{}");
  fs::create_symlink(dir / "kept" / "file.json", dir / "link");
  const int writer_held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // for the second FIFO case
  ASSERT_GE(writer_held, 0);
  const struct {
    std::string name;
    fs::path path;
    std::optional<std::string> bytes;  // none: refused with the text
    std::string text;
  } cases[] = {
      {"a FIFO with a writer", fifo, std::nullopt, std::string(platform::kNotARegularFile)},
      {"a link to an endless device", dir / "endless", std::nullopt, std::string(platform::kNotARegularFile)},
      {"a folder", dir / "folder", std::nullopt, "Is a directory (os error 21)"},
      {"a link to a file", dir / "link", "{}", ""},
  };
  for (const auto& c : cases) {
    auto read = std::async(std::launch::async, [&] { return platform::read_whole_file(c.path); });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": the read waits";
      ::close(::open(c.path.c_str(), O_WRONLY | O_NONBLOCK));
    }
    const auto result = read.get();
    // The first part of the file goes through the same opening.
    const auto start = platform::read_file_start(c.path, 1);
    if (c.bytes) {
      EXPECT_TRUE(result.ok() && *result == *c.bytes) << c.name;
      EXPECT_TRUE(start.ok() && start->bytes == c.bytes->substr(0, 1) && start->more) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), c.text) << c.name;
      ASSERT_FALSE(start.ok()) << c.name;
      EXPECT_EQ(start.error(), c.text) << c.name;
    }
  }
  ::close(writer_held);
  // Without any writer the FIFO is refused just as well.
  const auto alone = platform::read_whole_file(fifo);
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.error(), platform::kNotARegularFile);
  EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
  EXPECT_EQ(fs::read_symlink(dir / "endless"), "/dev/zero");
}

}  // namespace
