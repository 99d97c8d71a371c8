#include "platform/opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// A folder on the search path holding a stand-in desktop opener that records its arguments,
// one per line, so that the test sees exactly what the opener was given.
class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = dir_ / "record.txt";
    const char* old_path = std::getenv("PATH");
    old_path_ = old_path ? old_path : "";
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
  }
  void install_opener() {
    const fs::path opener = dir_ / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                          << record_.string() << ".part'\nmv '" << record_.string()
                          << ".part' '" << record_.string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    ::setenv("PATH", (dir_.str() + ":/usr/bin:/bin").c_str(), 1);
  }
  std::string recorded() {
    for (int i = 0; i < 500 && !fs::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return test_support::read_file(record_).value_or("");
  }
  test_support::TempDir dir_;
  fs::path record_;
  std::string old_path_;
};

TEST_F(OpenerTest, HandsTheTargetOverAsOneUntouchedArgument) {
  install_opener();
  // Shell syntax in the target must reach the opener as plain text.
  const fs::path marker = dir_ / "ran";
  const std::string url = "https://example.com/a b?x=1&y=$(touch " + marker.string() + ");z";
  ASSERT_TRUE(platform::open_url(url).ok());
  EXPECT_EQ(recorded(), url + "\n");
  EXPECT_FALSE(fs::exists(marker));

  fs::remove(record_);
  ASSERT_TRUE(platform::open_folder("/tmp/folder with space").ok());
  EXPECT_EQ(recorded(), "/tmp/folder with space\n");

  // A folder named like an option is still handed over as a folder.
  fs::remove(record_);
  ASSERT_TRUE(platform::open_folder("--help").ok());
  EXPECT_EQ(recorded(), "./--help\n");
}

TEST_F(OpenerTest, FailsWhenNoOpenerCanBeStarted) {
  ::setenv("PATH", dir_.str().c_str(), 1);
  auto result = platform::open_url("https://example.com");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  EXPECT_EQ(platform::open_folder("/tmp").error(), result.error());
  EXPECT_EQ(platform::open_link("https://example.com").error(), result.error());
}

// An opener is watched for a few seconds: one still running then has handed the target on (or
// runs the browser itself) and counts as opened; one that fails says why in its own words, also
// when something it started still holds its error output.
TEST_F(OpenerTest, AnOpenerStillRunningCountsAsOpenedAndAFailedOneIsHeardAtOnce) {
  const fs::path opener = dir_ / "xdg-open";
  ::setenv("PATH", (dir_.str() + ":/usr/bin:/bin").c_str(), 1);
  std::ofstream(opener) << "#!/bin/sh\nexec sleep 30\n";
  fs::permissions(opener, fs::perms::owner_all);
  EXPECT_TRUE(platform::open_url("https://example.com/slow").ok());

  std::ofstream(opener) << "#!/bin/sh\nsleep 30 &\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit 3\n";
  const auto started = std::chrono::steady_clock::now();
  const auto failed = platform::open_link("https://example.com/x");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << "waited for the holder";
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "xdg-open: no method available for opening https://example.com/x");
}

}  // namespace
