/*
 * Checks the replies of backup_diff_payload for picture files. Each side is read from a git
 * revision, or from the disk when the point is WORKTREE, and comes back as a base64 data URL with
 * a label and a missing flag, next to one `same` flag for the pair. The tests commit one version,
 * change the disk, and compare the reply with values computed from the same bytes. They also cover
 * absent sides, paths and links that lead out of the folder, and the size above which a notice
 * replaces the pictures.
 */
#include <gtest/gtest.h>

#include "core/base64.h"
#include "support/test_support.h"

namespace {
using namespace test_support;

// The length is given because the text holds zero bytes; without it the string would end at the
// first one, after 8 of the 16 bytes.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
const std::string kOversize = "图片超过 12MB，窗口内不预览（可用「打开本地文件夹」用外部工具查看）";

class ImagePayload : public RepoTest {
 protected:
  core::Json payload(const std::string& file, const std::string& from, const std::string& to,
                     const std::filesystem::path& folder = {}) {
    // An empty folder argument stands for the test repository; only the case outside any
    // repository passes its own.
    const std::string path = folder.empty() ? repo_.string() : folder.string();
    return invoke_json("backup_diff_payload", {{"path", path}, {"file", file}, {"from", from}, {"to", to}});
  }
  // Asked of git, since the length of an abbreviated hash is git's choice. It follows HEAD, so
  // call it before making another commit.
  std::string short_hash() { return git_text(repo_, {"rev-parse", "--short", "HEAD"}); }
};

TEST_F(ImagePayload, BothVersionsAsDataUrls) {
  write_file(repo_ / "logo.png", kPng);
  commit_all(repo_, "logo");
  const std::string changed = kPng + "more";
  write_file(repo_ / "logo.png", changed);

  const core::Json view = payload("logo.png", "HEAD", "WORKTREE");
  const core::Json expected = {
      {"file", "logo.png"},
      {"kind", "image"},
      {"left", {{"data", "data:image/png;base64," + core::base64_encode(kPng)},
                {"label", short_hash()},
                {"missing", false}}},
      {"right", {{"data", "data:image/png;base64," + core::base64_encode(changed)},
                 {"label", "当前工作区"},
                 {"missing", false}}},
      {"same", false}};
  EXPECT_EQ(view, expected);

  // Putting the committed bytes back makes the sides equal again: `same` depends on content, not
  // on whether the file was rewritten.
  write_file(repo_ / "logo.png", kPng);
  EXPECT_EQ(payload("logo.png", "HEAD", "WORKTREE")["same"], true);
  EXPECT_EQ(payload("logo.png", "HEAD", "HEAD")["same"], true);
}

TEST_F(ImagePayload, ExtensionIsLoweredButNotMapped) {
  const struct {
    std::string file;
    // The type is the lowered text after the last dot, so JPG gives image/jpg and not the
    // registered image/jpeg. The dot in "dir.v2" does not count, and a name without a dot is used
    // whole.
    std::string media;
  } cases[] = {{"Photo.JPG", "data:image/jpg;base64,"},
               {"dir.v2/Icon.WebP", "data:image/webp;base64,"},
               {"png", "data:image/png;base64,"}};
  for (const auto& c : cases) write_file(repo_ / c.file, kPng);
  commit_all(repo_, "images");
  for (const auto& c : cases) {
    const core::Json view = payload(c.file, "HEAD", "WORKTREE");
    EXPECT_EQ(view["kind"], "image") << c.file;
    EXPECT_EQ(view["left"]["data"], c.media + core::base64_encode(kPng)) << c.file;
  }
}

TEST_F(ImagePayload, MissingSides) {
  commit_all(repo_, "empty");
  write_file(repo_ / "new.gif", "GIF89a");
  const core::Json added = payload("new.gif", "HEAD", "WORKTREE");
  // A missing side still carries its label, so the reader can see which point lacks the file.
  EXPECT_EQ(added["left"], core::Json({{"data", ""}, {"label", short_hash()}, {"missing", true}}));
  EXPECT_EQ(added["right"]["missing"], false);
  EXPECT_EQ(added["same"], false);

  const core::Json neither = payload("none.bmp", "HEAD", "WORKTREE");
  EXPECT_EQ(neither["left"]["data"], "");
  EXPECT_EQ(neither["right"]["data"], "");
  // Both sides are empty here, yet two missing files do not count as the same picture.
  EXPECT_EQ(neither["same"], false);

  // A revision git cannot name is labelled with its first seven characters.
  const core::Json unknown = payload("new.gif", "abcdef0123456789", "WORKTREE");
  EXPECT_EQ(unknown["left"], core::Json({{"data", ""}, {"label", "abcdef0"}, {"missing", true}}));

  // "WORKTREE" as the earlier point reads the disk too.
  const core::Json both_disk = payload("new.gif", "WORKTREE", "WORKTREE");
  EXPECT_EQ(both_disk["left"]["label"], "当前工作区");
  EXPECT_EQ(both_disk["same"], true);

  // Outside a repository the revision side is missing and the disk side still shows.
  write_file(root_.path() / "plain" / "p.ico", "ico");
  const core::Json plain = payload("p.ico", "HEAD", "WORKTREE", root_.path() / "plain");
  EXPECT_EQ(plain["left"]["missing"], true);
  // HEAD has fewer than seven characters, so the fallback label shows it whole.
  EXPECT_EQ(plain["left"]["label"], "HEAD");
  EXPECT_EQ(plain["right"]["missing"], false);
}

TEST_F(ImagePayload, WorkTreeSideNeverLeavesTheFolder) {
  commit_all(repo_, "empty");
  write_file(root_.path() / "outside.png", kPng);
  std::filesystem::create_symlink(root_.path() / "outside.png", repo_ / "link.png");
  std::filesystem::create_symlink(root_.path(), repo_ / "linked");
  // Three ways out of the folder: a parent step, an absolute path, and a linked folder on the way.
  // The target exists each time, so `missing` comes from the refusal and not from an absent file.
  for (const std::string& file : {std::string("../outside.png"), (root_.path() / "outside.png").string(),
                                  std::string("linked/outside.png")}) {
    const core::Json view = payload(file, "HEAD", "WORKTREE");
    EXPECT_EQ(view["right"]["missing"], true) << file;
    EXPECT_EQ(view["right"]["data"], "") << file;
  }
  // A link is its own text, as git would store it, and never the picture it points to.
  const core::Json link = payload("link.png", "HEAD", "WORKTREE");
  EXPECT_EQ(link["right"]["missing"], false);
  EXPECT_EQ(link["right"]["data"], "data:image/png;base64," + core::base64_encode((root_.path() / "outside.png").string()));
}

TEST_F(ImagePayload, TwelveMebibyteBound) {
  // 12 × 1024 × 1024 bytes, still allowed. The number divides by 3, so its base64 form has no
  // padding and is exactly limit / 3 * 4 = 16777216 characters long.
  const std::size_t limit = 12582912;
  write_file(repo_ / "big.png", std::string(limit, 'p'));
  commit_all(repo_, "big");
  // The reply of 33 MB is read from its text, without building it as a JSON value.
  const Reply exact = invoke("backup_diff_payload",
                             {{"path", repo_.string()}, {"file", "big.png"}, {"from", "HEAD"}, {"to", "WORKTREE"}});
  ASSERT_TRUE(exact.ok()) << exact.text;
  EXPECT_TRUE(exact.text.starts_with(R"({"file":"big.png","kind":"image","left":{"data":"data:image/png;base64,)"));
  EXPECT_TRUE(exact.text.ends_with(R"("label":"当前工作区","missing":false},"same":true})"));
  const std::string right_start = R"("right":{"data":")";
  const std::size_t right = exact.text.find(right_start) + right_start.size();
  // Base64 text contains no quote, so the next quote ends the value and the distance to it is the
  // length of the whole data URL.
  EXPECT_EQ(exact.text.find('"', right) - right, std::string("data:image/png;base64,").size() + limit / 3 * 4);

  // Only the disk side grows past the bound, by one byte, while HEAD still holds the allowed size.
  // One side too large is enough to replace the whole reply with the notice.
  std::filesystem::resize_file(repo_ / "big.png", limit + 1);
  const core::Json notice = {
      {"binary", true}, {"file", "big.png"}, {"kind", "binary"}, {"message", kOversize}};
  EXPECT_EQ(payload("big.png", "HEAD", "WORKTREE"), notice);
  // Now HEAD holds the larger file too, so the next call can compare HEAD with itself and leave
  // the disk out of it.
  commit_all(repo_, "bigger");
  // The committed side is told by its size from git: its bytes are never asked for.
  const Reply committed = invoke_with_git_acting_on(root_, "*cat-file blob*", "exit 1", "backup_diff_payload",
                                                    {{"path", repo_.string()}, {"file", "big.png"}, {"from", "HEAD"}, {"to", "HEAD"}});
  EXPECT_EQ(committed.text, core::to_json_text(notice));
  // An unchanged reply alone would not prove that the blob was left unread, so the absence of this
  // marker file is checked as well.
  EXPECT_FALSE(std::filesystem::exists(root_ / "git-runs.acted")) << "a side's bytes were read";
}

}  // namespace
