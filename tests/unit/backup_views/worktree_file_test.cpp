/*
 * Pins how a file named relative to a work folder is read. worktree_file_path checks the name and
 * joins it to the folder, read_worktree_file_start reads up to a bound and tells in more whether
 * anything was left, and lies_beyond_link_out_of_folder tells whether a refused name led out
 * through a linked folder. A link itself is read as the text of its target, as git stores it, and
 * is not followed. The tests use real files in a temporary folder.
 */
#include "backup/worktree_file.h"

#include <gtest/gtest.h>

#include "core/paths.h"
#include "support/test_support.h"

namespace backup {
namespace {

TEST(WorktreeFilePath, OnlyRelativePathsWithoutParentSteps) {
  // A ".." step is refused even where the path would end up inside, as in "dir/../a.txt", but two
  // dots within a name are fine. An absolute name has to be refused before joining, since the path
  // operator would let it replace the folder.
  const struct {
    const char* file;
    bool has_path;
  } cases[] = {
      {"a.txt", true},          {"dir/sub/a.txt", true}, {"./a.txt", true},
      {"名字 with blank", true}, {"a..b.txt", true},      {"..", false},
      {"../a.txt", false},      {"dir/../a.txt", false}, {"dir/..", false},
      {"/etc/passwd", false},
  };
  for (const auto& c : cases) {
    const auto path = worktree_file_path("/work/repo", c.file);
    EXPECT_EQ(path.has_value(), c.has_path) << c.file;
    if (path) {
      EXPECT_EQ(*path, std::filesystem::path("/work/repo") / core::utf8_path(c.file));
    }
  }
}

TEST(ReadWorktreeFile, ReadsInsideANonAsciiFolderAndRefusesWhatLiesOutside) {
  const test_support::TempDir scratch;
  const std::filesystem::path folder = scratch / "工作区 鹿灯";
  // The length of 11 is given because the text holds a zero byte; that byte and the CRLF must come
  // back unchanged.
  test_support::write_file(scratch / "工作区 鹿灯/笔记/a.txt", std::string("bytes\r\n\0end", 11));
  test_support::write_file(scratch / "outside.txt", "secret");
  const std::string folder_text = test_support::text_of(folder);

  const auto inside = read_worktree_file_start(folder_text, "笔记/a.txt", 64);
  ASSERT_TRUE(inside.ok()) << inside.error();
  EXPECT_EQ(inside->bytes, std::string("bytes\r\n\0end", 11));
  EXPECT_FALSE(inside->more);
  EXPECT_FALSE(read_worktree_file_start(folder_text, "../outside.txt", 64).ok());
  // This names a folder, which exists but has no bytes to read.
  EXPECT_FALSE(read_worktree_file_start(folder_text, "笔记", 64).ok());
  const auto missing = read_worktree_file_start(folder_text, "missing.txt", 64);
  ASSERT_FALSE(missing.ok());
  // The message must carry the system's own error number.
  EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();
}

TEST(ReadWorktreeFile, ALinkIsReadAsItsOwnTextWhereverItPoints) {
  const test_support::TempDir scratch;
  const std::filesystem::path folder = scratch / "ws";
  test_support::write_file(folder / "big.txt", "many\nlines\n");
  test_support::write_file(scratch / "outside" / "secret.txt", "secret");
  std::error_code no_links;
  // Some systems or accounts may not create links. The error code form turns that into a skipped
  // test, while the later calls would throw.
  std::filesystem::create_symlink("big.txt", folder / "in.txt", no_links);
  if (no_links) GTEST_SKIP() << "no symbolic links here: " << no_links.message();
  std::filesystem::create_symlink(scratch / "outside" / "secret.txt", folder / "out.txt");
  std::filesystem::create_symlink("nowhere", folder / "dangling.txt");
  std::filesystem::create_symlink(scratch / "outside", folder / "outdir");
  std::filesystem::create_directories(folder / "real");
  test_support::write_file(folder / "real" / "x.txt", "x");
  std::filesystem::create_symlink("real", folder / "indir");
  const std::string text = test_support::text_of(folder);

  // "outdir" names the link and gives its target's text; "outdir/secret.txt" goes through it and
  // is refused, the one row with outside set. The "../" row is refused too, but for its parent
  // step and not for a link, so outside stays false.
  const struct {
    const char* file;
    std::optional<std::string> bytes;  // none: no read
    bool outside;
  } cases[] = {
      {"in.txt", "big.txt", false},
      {"out.txt", test_support::text_of(scratch / "outside" / "secret.txt"), false},
      {"dangling.txt", "nowhere", false},
      {"outdir", test_support::text_of(scratch / "outside"), false},
      {"indir/x.txt", "x", false},  // through a folder link that stays inside
      {"outdir/secret.txt", std::nullopt, true},
      {"real", std::nullopt, false},
      {"missing.txt", std::nullopt, false},
      {"../outside/secret.txt", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const auto read = read_worktree_file_start(text, c.file, 4096);
    // A link's text is cut at the bound like a file's bytes.
    const auto cut = read_worktree_file_start(text, c.file, 2);
    EXPECT_EQ(read.ok(), c.bytes.has_value()) << c.file;
    EXPECT_EQ(cut.ok(), c.bytes.has_value()) << c.file;
    if (c.bytes && read.ok() && cut.ok()) {
      EXPECT_EQ(read->bytes, *c.bytes) << c.file;
      EXPECT_FALSE(read->more) << c.file;
      EXPECT_EQ(cut->bytes, c.bytes->substr(0, 2)) << c.file;
      // With a bound of 2, "big.txt" becomes "bi" with more set, while the single byte "x" fits
      // and leaves it unset.
      EXPECT_EQ(cut->more, c.bytes->size() > 2) << c.file;
    }
    EXPECT_EQ(lies_beyond_link_out_of_folder(text, c.file), c.outside) << c.file;
  }
}

TEST(ReadWorktreeFileStart, ReadsNoFurtherThanTheBoundAndKeepsTheSameChecks) {
  const test_support::TempDir scratch;
  std::string big;
  // Each line holds a different number, so text taken from a wrong place would not compare equal.
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += std::to_string(i) + "\n";
  test_support::write_file(scratch / "big.txt", big);
  test_support::write_file(scratch / "outside.txt", "secret");
  const std::string folder = scratch.str();

  // A bound equal to the file's size still counts as whole, so more must stay false.
  const auto whole = read_worktree_file_start(folder, "big.txt", big.size());
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(whole->bytes, big);
  EXPECT_FALSE(whole->more);
  const auto first = read_worktree_file_start(folder, "big.txt", 1024 * 1024);
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(first->bytes, big.substr(0, 1024 * 1024));
  EXPECT_TRUE(first->more);
  // Told by its size alone, without a byte read.
  const auto none = read_worktree_file_start(folder, "big.txt", 1024 * 1024, platform::OverLimit::ReadNothing);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none->bytes, "");
  // An empty result with more set is how a caller tells a file over the bound from an empty one.
  EXPECT_TRUE(none->more);
  EXPECT_FALSE(read_worktree_file_start(folder, "../outside.txt", 16).ok());
  EXPECT_FALSE(read_worktree_file_start(folder, "missing.txt", 16).ok());
  EXPECT_FALSE(read_worktree_file_start(folder, ".", 16).ok());  // the folder itself
}

}  // namespace
}  // namespace backup
