/*
 * Runs the commands backup_init and backup_pending on folders inside a temporary root and checks
 * both the reply and what is left on disk. The fixture isolates the environment without a Git
 * identity before each of its tests, so a test that needs one sets it up itself. The init tests
 * follow one path: build a folder, invoke the command, then ask git for the commit, the local
 * configuration and the tracked files. The pending tests build a known mix of changes and compare
 * the JSON reply with it. Failures are told apart by the start of their text, or by the whole text
 * where it is fixed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/init_pending.h"
#include "core/text.h"
#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

// The reply begins with this text whenever a repository was created. The part about the first
// commit, with its count, is appended only when something was committed, so the tests add it
// themselves.
constexpr char kEnabled[] = "已开启代码备份：本地 Git 仓库 + 默认 .gitignore";
constexpr char kAlready[] = "该目录已经是 Git 仓库，无需重复开启";

class InitPending : public testing::Test {
 protected:
  void SetUp() override { isolate_environment(root_, /*identity=*/false); }
  TempDir root_;
};

TEST(DefaultGitignore, IsTheFixedTwentyOneLines) {
  const std::vector<std::string> expected = {
      "# ---- 鹿灯代码备份默认忽略（可按项目自行增删）----",
      "# 依赖目录（体积巨大，可由 package.json 重装）",
      "node_modules/", "# 密钥/环境变量（绝不入库）", ".env", ".env.*", "*.pem", "*.key",
      "# 系统垃圾", ".DS_Store", "Thumbs.db", "desktop.ini", "# 日志与缓存", "*.log", ".cache/",
      "# 构建产物（如需连构建结果一起备份，注释掉对应行即可）",
      "dist/", "build/", "out/", "bin/", "release/"};
  const std::string_view text = backup::kDefaultGitignore;
  // The size counts UTF-8 bytes with one "\n" for each of the 21 lines: "node_modules/" gives 13 +
  // 1 = 14. Line ends of "\r\n" would make it 425, so this also pins the line ends.
  EXPECT_EQ(text.size(), 404u);
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(core::output_lines(text), expected);
}

TEST_F(InitPending, EmptyFolderGetsRepositoryIgnoreFileAndFirstCommit) {
  const fs::path folder = root_ / "空的 工作区";
  fs::create_directories(folder);
  const auto reply = invoke("backup_init", {{"path", folder.string()}});
  ASSERT_EQ(reply.kind, Reply::Kind::Text) << reply.text;
  // The count is 1 although the folder was empty: the .gitignore that the command has just written
  // is itself the committed file.
  EXPECT_EQ(reply.text, std::string(kEnabled) + "，已完成首次提交（1 项）");

  EXPECT_EQ(read_file(folder / ".gitignore"), std::string(backup::kDefaultGitignore));
  EXPECT_EQ(git_text(folder, {"log", "--format=%s"}), "初始备份（鹿灯代码备份）");
  EXPECT_EQ(git_text(folder, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
  EXPECT_EQ(git_text(folder, {"config", "--local", "core.autocrlf"}), "false");
  // With core.quotepath off, git prints names outside ASCII as they are instead of as octal
  // escapes.
  EXPECT_EQ(git_text(folder, {"config", "--local", "core.quotepath"}), "false");
  // No identity is configured here, so the command has to store one in the repository for the
  // commit to have an author. GlobalIdentityIsNotCopiedIntoTheRepository covers the other branch.
  EXPECT_EQ(git_text(folder, {"config", "--local", "user.name"}), "Pellmar");
  EXPECT_EQ(git_text(folder, {"log", "--format=%an"}), "Pellmar");
  const std::string email = git_text(folder, {"config", "--local", "user.email"});
  EXPECT_NE(email.find('@'), std::string::npos) << email;
  EXPECT_EQ(git_text(folder, {"status", "--porcelain"}), "");
  EXPECT_EQ(shell_log_messages(), std::vector<std::string>{"backup_init: " + folder.string() + " ok"});
}

TEST_F(InitPending, FolderWithFilesCountsThemAndIgnoresTheDefaults) {
  const fs::path folder = root_ / "ws";
  write_file(folder / "src" / "main.c", "int main;\n");
  write_file(folder / "README.md", "# hi\n");
  write_file(folder / "node_modules" / "x" / "index.js", "x");
  write_file(folder / ".env", "SECRET=1\n");
  write_file(folder / "app.log", "log\n");
  const auto reply = invoke("backup_init", {{"path", folder.string()}});
  // Five files were written, and the default patterns drop three: node_modules/, .env and *.log.
  // README.md and src/main.c remain, and the new .gitignore makes 3.
  EXPECT_EQ(reply.text, std::string(kEnabled) + "，已完成首次提交（3 项）");
  EXPECT_EQ(git_text(folder, {"ls-files"}), ".gitignore\nREADME.md\nsrc/main.c");
}

// The pattern "*" matches the .gitignore too, so nothing can be staged. The command still
// succeeds, keeps the user's file and answers without the part about a first commit.
TEST_F(InitPending, ExistingIgnoreFileThatIgnoresEverythingStaysAndNothingIsCommitted) {
  const fs::path folder = root_ / "ws";
  write_file(folder / ".gitignore", "*\n");
  write_file(folder / "a.txt", "a\n");
  const auto reply = invoke("backup_init", {{"path", folder.string()}});
  EXPECT_EQ(reply.kind, Reply::Kind::Text);
  EXPECT_EQ(reply.text, kEnabled);
  EXPECT_EQ(read_file(folder / ".gitignore"), "*\n");
  // HEAD names a branch without a commit, so --verify fails. That failure is the proof that no
  // empty commit was made.
  EXPECT_FALSE(git(folder, {"rev-parse", "--verify", "HEAD"}, /*may_fail=*/true).ok);
}

// An existence check that follows links sees a dangling link as a missing file, and a plain write
// would then create the link's target outside the workspace. The command has to succeed without
// doing so.
TEST_F(InitPending, DanglingIgnoreLinkIsNotWrittenThrough) {
  const fs::path folder = root_ / "ws";
  fs::create_directories(folder);
  fs::create_symlink(root_ / "outside.txt", folder / ".gitignore");
  const auto reply = invoke("backup_init", {{"path", folder.string()}});
  EXPECT_TRUE(reply.ok()) << reply.text;
  EXPECT_FALSE(fs::exists(root_ / "outside.txt"));
}

TEST_F(InitPending, ExistingRepositoryOrFolderInsideOneIsLeftAlone) {
  const fs::path repo = root_ / "repo";
  init_repo(repo);
  fs::create_directories(repo / "inner");
  // The second folder has no .git of its own but lies in a repository's work tree, and it gets the
  // same answer as the repository's root.
  for (const fs::path& folder : {repo, repo / "inner"}) {
    const auto reply = invoke("backup_init", {{"path", folder.string()}});
    EXPECT_EQ(reply.kind, Reply::Kind::Text);
    EXPECT_EQ(reply.text, kAlready);
    EXPECT_FALSE(fs::exists(folder / ".gitignore"));
    EXPECT_FALSE(fs::exists(folder / "inner" / ".git"));
  }
  // Finding a repository already there counts as success, so both calls are logged as ok, in the
  // order they were made.
  EXPECT_EQ(shell_log_messages(),
            (std::vector<std::string>{"backup_init: " + repo.string() + " ok",
                                      "backup_init: " + (repo / "inner").string() + " ok"}));
}

TEST_F(InitPending, GlobalIdentityIsNotCopiedIntoTheRepository) {
  // Git reads its global configuration from $HOME/.gitconfig. The local lookups below must fail,
  // while the commit still carries the global name: a local copy would override later changes to
  // the global one.
  write_file(fs::path(getenv("HOME")) / ".gitconfig", "[user]\n\tname = Global Person\n\temail = g@example.invalid\n");
  const fs::path folder = root_ / "ws";
  write_file(folder / "a.txt", "a\n");
  ASSERT_TRUE(invoke("backup_init", {{"path", folder.string()}}).ok());
  EXPECT_FALSE(git(folder, {"config", "--local", "user.name"}, true).ok);
  EXPECT_FALSE(git(folder, {"config", "--local", "user.email"}, true).ok);
  EXPECT_EQ(git_text(folder, {"log", "--format=%an"}), "Global Person");
}

TEST_F(InitPending, InitFailuresNameTheCause) {
  const fs::path missing = root_ / "missing";
  EXPECT_EQ(invoke("backup_init", {{"path", missing.string()}}).text, "目录不存在：" + missing.string());

  fs::create_directories(root_ / "ws");
  // The PATH given here leads to a folder without git, so starting git fails. The .gitignore must
  // not have been written by then, or a failed init would leave a changed folder behind.
  const auto no_git = invoke("backup_init", {{"path", (root_ / "ws").string()}},
                             {{"PATH", path_without_git(root_).string()}});
  EXPECT_EQ(no_git.kind, Reply::Kind::Error);
  EXPECT_TRUE(no_git.text.starts_with("无法启动 git：")) << no_git.text;
  EXPECT_FALSE(fs::exists(root_ / "ws" / ".gitignore"));

  const auto wrong = invoke("backup_init", {{"path", true}});
  EXPECT_TRUE(wrong.text.starts_with("invalid args `path` for command `backup_init`: ")) << wrong.text;
  // None of the three failures leaves a line in the log; the successful calls in the tests above
  // do.
  EXPECT_TRUE(shell_log_messages().empty());
}

TEST_F(InitPending, PendingListsGitsEntriesInOrder) {
  const fs::path repo = root_ / "repo";
  init_repo(repo);
  EXPECT_EQ(invoke("backup_pending", {{"path", repo.string()}}).text, R"({"count":0,"files":[]})");

  write_file(repo / "modified.txt", "1\n");
  // A name that starts with a dash reads as an option wherever it is passed to git without a "--"
  // before it.
  write_file(repo / "-rf", "1\n");
  write_file(repo / "old.txt", "old\n");
  // The fixture left the identity out; it is switched on before the test makes its own commit.
  isolate_environment(root_, /*identity=*/true);
  commit_all(repo, "first");
  write_file(repo / "modified.txt", "2\n");
  write_file(repo / "-rf", "2\n");
  write_file(repo / "新文件.txt", "n\n");
  write_file(repo / "with space.txt", "n\n");
  git(repo, {"mv", "old.txt", "renamed.txt"});
  const auto pending = invoke_json("backup_pending", {{"path", repo.string()}});
  // Tracked changes come first and untracked files after them, each group in byte order, so "-rf"
  // precedes "modified.txt". The rename is one entry that carries both names, which makes 3 + 2 =
  // 5.
  EXPECT_EQ(pending, (core::Json{{"count", 5},
                                 {"files",
                                  {{{"code", "M"}, {"file", "-rf"}},
                                   {{"code", "M"}, {"file", "modified.txt"}},
                                   {{"code", "R"}, {"file", "renamed.txt"}, {"oldFile", "old.txt"}},
                                   {{"code", "??"}, {"file", "with space.txt"}},
                                   {{"code", "??"}, {"file", "新文件.txt"}}}}}));
}

TEST_F(InitPending, PendingPassesTheRunnersFailureOn) {
  fs::create_directories(root_ / "plain");
  const auto not_repo = invoke("backup_pending", {{"path", (root_ / "plain").string()}});
  EXPECT_EQ(not_repo.kind, Reply::Kind::Error);
  // The text is git's own message, passed on without a prefix.
  EXPECT_TRUE(not_repo.text.starts_with("fatal: not a git repository")) << not_repo.text;

  const fs::path missing = root_ / "missing";
  EXPECT_EQ(invoke("backup_pending", {{"path", missing.string()}}).text, "目录不存在：" + missing.string());

  init_repo(root_ / "repo");
  const auto no_git = invoke("backup_pending", {{"path", (root_ / "repo").string()}},
                             {{"PATH", path_without_git(root_).string()}});
  EXPECT_TRUE(no_git.text.starts_with("无法启动 git：")) << no_git.text;
  EXPECT_TRUE(no_git.text.ends_with("（请确认已安装 Git 并加入 PATH）")) << no_git.text;
}

// The reply byte for byte: git's codes, every name whole (nothing quoted), names that need JSON
// escapes, and a name that is not UTF-8, marked as one that its text cannot name.
TEST_F(InitPending, PendingReplyStaysByteForByte) {
  isolate_environment(root_, /*identity=*/true);
  const fs::path repo = root_ / "repo";
  init_repo(repo);
  for (const char* name : {"modified.txt", "staged.txt", "both.txt", "deleted.txt", "old.txt"}) {
    write_file(repo / name, "1\n");
  }
  commit_all(repo, "first");
  write_file(repo / "modified.txt", "2\n");
  write_file(repo / "staged.txt", "2\n");
  write_file(repo / "both.txt", "2\n");
  git(repo, {"add", "staged.txt", "both.txt"});
  // The index now holds "2" and the disk "3", so the file differs both between HEAD and index and
  // between index and disk: "MM". added.txt below becomes "AM" in the same way.
  write_file(repo / "both.txt", "3\n");
  fs::remove(repo / "deleted.txt");
  git(repo, {"mv", "old.txt", "new name.txt"});
  write_file(repo / "added.txt", "a\n");
  git(repo, {"add", "added.txt"});
  write_file(repo / "added.txt", "b\n");
  write_file(repo / "tab\there.txt", "t\n");
  write_file(repo / "q\"uote\\d.txt", "q\n");
  write_file(repo / "新 文件.txt", "n\n");
  // The byte 0xFF occurs in no valid UTF-8. The reply shows a replacement character in its place
  // and adds "lossy", since that text no longer leads back to the file.
  write_file(repo / "bad\xff" "name.txt", "x\n");
  write_file(repo / "sub" / "deep.txt", "d\n");
  // Six tracked entries and five untracked ones make 11. The code drops git's blank column, so
  // modified.txt (unstaged) and staged.txt (staged) both read "M". An untracked folder is one
  // entry, "sub/", whatever it holds. In these raw strings "\t" and "\"" are JSON escapes of two
  // characters each.
  EXPECT_EQ(invoke("backup_pending", {{"path", repo.string()}}).text,
            R"({"count":11,"files":[{"code":"AM","file":"added.txt"},{"code":"MM","file":"both.txt"},)"
            R"({"code":"D","file":"deleted.txt"},{"code":"M","file":"modified.txt"},)"
            R"({"code":"R","file":"new name.txt","oldFile":"old.txt"},{"code":"M","file":"staged.txt"},)"
            R"({"code":"??","file":"bad�name.txt","lossy":true},{"code":"??","file":"q\"uote\\d.txt"},)"
            R"({"code":"??","file":"sub/"},{"code":"??","file":"tab\there.txt"},)"
            R"({"code":"??","file":"新 文件.txt"}]})");
}

}  // namespace
