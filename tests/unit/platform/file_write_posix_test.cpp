#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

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

// A leftover that a writer of another process still holds (it locks its temporary file while it
// writes) is not taken from under it.
TEST(ReplaceFileWhole, ALeftoverStillBeingWrittenStays) {
  const test_support::TempDir dir;
  const fs::path file = dir / "secret.json";
  const fs::path busy = dir / "secret.json.tmp-0123456789abcdef";
  test_support::write_file(busy, "half");
  const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_TRUE(platform::replace_private_file(file, "whole").ok());
  EXPECT_TRUE(fs::exists(busy));
  ::close(held);
  EXPECT_TRUE(platform::replace_settings_file(file, "whole again").ok());
  EXPECT_FALSE(fs::exists(busy));
}

// A linked file is written where the link leads, and the links stay links.
TEST(ReplaceFileWhole, ALinkedFileIsReplacedAtItsFinalTarget) {
  const test_support::TempDir dir;
  fs::create_directories(dir / "dotfiles" / "kel");
  fs::create_directories(dir / "profile");
  const fs::path target = dir / "dotfiles" / "kel" / "cordis.patch.yml";
  test_support::write_file(target, "old");
  fs::permissions(target, fs::perms(0640));
  fs::create_symlink("kel/cordis.patch.yml", dir / "dotfiles" / "current.yml");  // relative to its folder
  const fs::path link = dir / "profile" / "cordis.patch.yml";
  fs::create_symlink(dir / "dotfiles" / "current.yml", link);

  ASSERT_TRUE(platform::replace_settings_file(link, "new").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_symlink(dir / "dotfiles" / "current.yml"));
  EXPECT_EQ(test_support::read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0640u) << "the target keeps its permissions";
  for (const auto& folder : {dir / "profile", dir / "dotfiles", dir / "dotfiles" / "kel"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
  }
  // The private writer follows the link the same way, and the target becomes the owner's alone.
  ASSERT_TRUE(platform::replace_private_file(link, "private").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(test_support::read_file(target), "private");
  EXPECT_EQ(mode_of(target), 0600u);
}

}  // namespace
