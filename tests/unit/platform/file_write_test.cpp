/*
 * Exercises the ways a file gets its content: an exclusive create, whole replacements, and a
 * rename over an existing target. Each test works in its own temporary folder, performs the write,
 * then reads back both the content and, where it matters, the folder's entries. Failures are
 * checked for the system's error suffix and for leaving what was there untouched.
 */
#include "platform/file_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "unit/platform/whole_file_writers.h"

namespace fs = std::filesystem;

namespace {

using test_support::read_file;

TEST(WriteNewFile, CreatesOnlyWhereNothingIsYet) {
  const test_support::TempDir dir;
  const fs::path folder = dir / "鹿灯 工作区";
  fs::create_directories(folder);
  const fs::path file = folder / ".gitignore";

  // This first create has to succeed, as the second call below relies on the file being there.
  ASSERT_TRUE(platform::write_new_file(file, "first\n").ok());
  EXPECT_EQ(read_file(file), "first\n");

  // The create is exclusive: a file that exists by now keeps its content.
  const auto again = platform::write_new_file(file, "second\n");
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("(os error "), std::string::npos) << again.error();
  EXPECT_EQ(read_file(file), "first\n");

  EXPECT_FALSE(platform::write_new_file(folder, "x").ok());  // a folder is there
  // The parent folder is not created on the way; a missing one makes the write fail.
  EXPECT_FALSE(platform::write_new_file(folder / "missing" / "f", "x").ok());
}

TEST(ReplaceFile, CreatesOrReplacesTheWholeContent) {
  const test_support::TempDir dir;
  const fs::path file = dir / "鹿灯.cjs";
  // The longer text goes first: if the second write only overwrote from the start without cutting
  // the file, the tail of this one would remain after "short".
  ASSERT_TRUE(platform::replace_file(file, "a longer first text").ok());
  ASSERT_TRUE(platform::replace_file(file, "short").ok());
  EXPECT_EQ(read_file(file), "short");
  const auto failed = platform::replace_file(dir / "missing" / "f", "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
}

TEST(RenameReplacing, ALockFileBecomesTheFileItHolds) {
  const test_support::TempDir dir;
  const fs::path folder = dir / "鹿灯 .git";
  fs::create_directories(folder);
  const fs::path lock = folder / "index.lock", index = folder / "index";
  // Both files exist before the rename, so it has to replace an existing target and not merely
  // move the lock to a free name.
  ASSERT_TRUE(platform::write_new_file(index, "old index").ok());
  ASSERT_TRUE(platform::write_new_file(lock, "new").ok());

  ASSERT_TRUE(platform::rename_replacing(lock, index).ok());
  EXPECT_EQ(read_file(index), "new");
  // The lock's name has to be free afterwards, since the exclusive create of the same path below
  // would otherwise fail.
  EXPECT_FALSE(fs::exists(lock));

  // Where there is nothing yet, the file is made.
  ASSERT_TRUE(platform::write_new_file(lock, "first").ok());
  ASSERT_TRUE(platform::rename_replacing(lock, folder / "fresh").ok());
  EXPECT_EQ(read_file(folder / "fresh"), "first");

  // A lock that is gone leaves the file as it was, with the system's text.
  const auto gone = platform::rename_replacing(lock, index);
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error().find("(os error "), std::string::npos) << gone.error();
  // Still the content from the first rename: the failed one must neither remove nor empty its
  // target.
  EXPECT_EQ(read_file(index), "new");
}

TEST(ReplacePrivateFile, ReplacesTheWholeFileAndLeavesNothingBeside) {
  const test_support::TempDir dir;
  const fs::path file = dir / "鹿灯.json";
  ASSERT_TRUE(platform::replace_private_file(file, "a longer first text").ok());
  // The length 7 is given because a plain literal would end at the NUL and leave only "se"; the
  // writer has to take the size from the string, not from a terminator.
  ASSERT_TRUE(platform::replace_private_file(file, std::string("se\0cond", 7)).ok());
  EXPECT_EQ(read_file(file), std::string("se\0cond", 7));
  // One entry means only the target is left, with no temporary file beside it after two writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  const auto failed = platform::replace_private_file(dir / "missing" / "f", "x");
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
  // The failed write must not have created the parent folder either.
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// A writer killed between writing its temporary file and the rename leaves that file behind;
// the next write removes the leftovers of its own temporary name beside its target (the name,
// ".tmp-" and 16 lowercase hexadecimal digits), and nothing else: other files that start the
// same way are the user's.
TEST(ReplaceFileWhole, OnlyLeftoversOfTheWritersOwnTemporaryNameAreRemoved) {
  // Each writer gets a new folder, so leftovers that one failed to remove cannot affect the next.
  for (const auto& [name, writer] : platform_test::kWholeFileWriters) {
    const test_support::TempDir dir;
    const fs::path file = dir / "X";
    test_support::write_file(file, "old");
    const std::vector<std::string> leftovers = {"X.tmp-0123456789abcdef", "X.tmp-9f86d081884c7d65"};
    // Each name misses the pattern in one respect, such as uppercase digits, 15 or 17 digits
    // instead of 16, a "g" among them, or a prefix that belongs to another target: "xX.tmp-" ends
    // like the right one but does not start with "X".
    const std::vector<std::string> others = {
        "X.tmp-notes",       "X.tmp-backup-2026",       "X.tmp-ABCDEF0123456789", "X.tmp-0123456789abcde",
        "X.tmp-0123456789abcdef0", "X.tmp-0123456789abcdeg", "X.tmp-1234-0",      "X.tmp-",
        "X.bak",             "X.tmp",                   "other.json.tmp-0123456789abcdef",
        "xX.tmp-0123456789abcdef"};
    for (const auto& leftover : leftovers) test_support::write_file(dir / leftover, "{\"passToken\":\"secret\"}");
    for (const auto& other : others) test_support::write_file(dir / other, "keep");
    // The name fits the pattern exactly, but it is a folder, and it has to stay.
    fs::create_directories(dir / "X.tmp-fedcba9876543210");

    ASSERT_TRUE(writer(file, "new").ok()) << name;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so both lists are sorted before they are compared.
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = others;
    // The leftovers are absent from the expected list, so one that survives fails the comparison,
    // as does a temporary file of the write itself.
    expected.push_back("X");
    expected.push_back("X.tmp-fedcba9876543210");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << name;
    EXPECT_EQ(read_file(file), "new") << name;
    // The list of names shows only that these files exist; reading them also catches one that was
    // emptied or overwritten.
    for (const auto& other : others) EXPECT_EQ(read_file(dir / other), "keep") << name << " " << other;
  }
}

}  // namespace
