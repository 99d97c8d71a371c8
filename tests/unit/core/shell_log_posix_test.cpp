// The shell log where its path holds no regular file, and on a full disk.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>

#include "core/shell_log.h"
#include "core/text.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;
using test_support::TempDir;

core::ShellLog log_in(const fs::path& folder) {
  return core::ShellLog([folder] { return test_support::text_of(folder); },
                        [] { return std::chrono::system_clock::time_point(std::chrono::hours(1)); });
}

// A FIFO or a device at the log's path loses the line at once and uses no number; a link to a
// file is followed. An append that waits on a FIFO is let go by the test.
TEST(ShellLogPath, OnlyARegularFileTakesTheLine) {
  const TempDir dir;
  const fs::path log = dir / "desktop-tandrel.log";
  const fs::path kept = dir / "kept" / "shell.log";
  const struct {
    std::string name;
    std::function<void()> make;
    bool kept;  // the line is written where the link leads
  } cases[] = {
      {"a FIFO without a reader", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, false},
      {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", log); }, false},
      {"a link to a file",
       [&] {
         test_support::write_file(kept, "earlier\n");
         fs::create_symlink(kept, log);
       },
       true},
  };
  for (const auto& c : cases) {
    fs::remove(log);
    c.make();
    auto shell_log = log_in(dir.path());
    auto appended = std::async(std::launch::async, [&] { return shell_log.append("line"); });
    if (appended.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << c.name << ": the append waits";
      ::close(::open(log.c_str(), O_RDONLY | O_NONBLOCK));
    }
    EXPECT_EQ(appended.get(), c.kept) << c.name;
    EXPECT_EQ(shell_log.next_sequence(), c.kept ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(read_file(kept), "earlier\n01:00:00.000 #0000 line\n");

  // A FIFO that a reader holds open gets no line either.
  fs::remove(log);
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  const int reader = ::open(log.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto shell_log = log_in(dir.path());
  EXPECT_FALSE(shell_log.append("line"));
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0) << "nothing reached the FIFO";
  ::close(reader);
}

// A file system of `bytes` at `folder`, mounted in a mount namespace of this process alone (each
// test runs in a process of its own), so nothing of it is seen outside; unmounted at the end.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& folder, std::size_t bytes) : folder_(folder) {
    fs::create_directories(folder);
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

// Writes to the file until the file system has no room left.
void fill(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

// A full disk loses lines, but never leaves a part of one for the next line to continue.
TEST(ShellLogPath, AFullDiskLosesWholeLinesOnly) {
  const TempDir dir;
  const fs::path home = dir / "small";
  const SmallFileSystem small(home, 4 * 4096);
  if (!small.mounted()) GTEST_SKIP() << "no file system of the test's own can be mounted here";
  auto log = log_in(home);
  ASSERT_TRUE(log.append("first"));
  fill(home / "filler");
  const std::string long_message(1000, 'x');
  for (int i = 0; i < 10; ++i) log.append(long_message);
  fs::remove(home / "filler");
  log.append("after the disk had room again");

  const std::string text = read_file(home / "desktop-tandrel.log").value_or("");
  const auto lines = core::output_lines(text);
  ASSERT_FALSE(lines.empty());
  ASSERT_LT(lines.size(), 12u) << "the disk was full for some of the lines";
  const std::regex whole(R"(01:00:00\.000 #\d{4} (first|x{1000}|after the disk had room again))");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80) << "…";
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_EQ(lines.front(), "01:00:00.000 #0000 first");
  EXPECT_EQ(lines.back(), "01:00:00.000 #0011 after the disk had room again");
}

}  // namespace
