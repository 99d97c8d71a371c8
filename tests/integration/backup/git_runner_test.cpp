#include "backup/git_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "core/text.h"
#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

class GitRunner : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    if (const char* path = getenv("PATH")) saved_path_ = path;
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }
  std::string saved_path_;
};

TEST_F(GitRunner, MissingFolderFailsBeforeGitIsLookedFor) {
  const std::string missing = (root_ / "nope").string();
  // With no git on the search path, the folder text still wins: git was never started.
  setenv("PATH", path_without_git(root_).c_str(), 1);
  const auto result = backup::run_git(missing, {"status"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "目录不存在：" + missing);
  // A file is no folder either.
  write_file(root_ / "file.txt", "x");
  EXPECT_EQ(backup::run_git((root_ / "file.txt").string(), {"status"}).error(),
            "目录不存在：" + (root_ / "file.txt").string());
}

TEST_F(GitRunner, LinkToAFolderCountsAsTheFolder) {
  fs::create_directory_symlink(repo_, root_ / "link");
  const auto result = backup::run_git((root_ / "link").string(), {"rev-parse", "--is-inside-work-tree"});
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "true\n");
}

TEST_F(GitRunner, GitMissingFromThePathGivesTheStartFailure) {
  setenv("PATH", path_without_git(root_).c_str(), 1);
  const auto result = backup::run_git(repo_.string(), {"status"});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(core::starts_with(result.error(), "无法启动 git：")) << result.error();
  EXPECT_TRUE(core::ends_with(result.error(), "（请确认已安装 Git 并加入 PATH）")) << result.error();
  EXPECT_GT(result.error().size(), std::string("无法启动 git：（请确认已安装 Git 并加入 PATH）").size());
  EXPECT_FALSE(backup::is_git_repo(repo_.string()));
  EXPECT_EQ(backup::pending_count(repo_.string()), 0u);
}

TEST_F(GitRunner, SuccessKeepsTheWholeOutputWithItsFinalLineFeed) {
  commit_all(repo_, "first");
  const auto result = backup::run_git(repo_.string(), {"rev-parse", "--short", "HEAD"});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), git_text(repo_, {"rev-parse", "--short", "HEAD"}) + "\n");
}

TEST_F(GitRunner, FailureTextFallsBackFromStandardErrorToStandardOutput) {
  write_file(repo_ / "a.txt", "one\n");
  commit_all(repo_, "first");
  write_file(repo_ / "a.txt", "two\n");

  // git's own message on standard error, trimmed, in English.
  const auto not_a_command = backup::run_git(repo_.string(), {"no-such-subcommand"});
  ASSERT_FALSE(not_a_command.ok());
  EXPECT_TRUE(core::starts_with(not_a_command.error(), "git: 'no-such-subcommand' is not a git command"))
      << not_a_command.error();
  EXPECT_FALSE(core::ends_with(not_a_command.error(), "\n"));

  // Exit code 1 with the diff on standard output and nothing on standard error.
  const auto with_output = backup::run_git(repo_.string(), {"diff", "--exit-code", "--", "a.txt"});
  ASSERT_FALSE(with_output.ok());
  EXPECT_TRUE(core::starts_with(with_output.error(), "diff --git a/a.txt b/a.txt")) << with_output.error();
  EXPECT_TRUE(core::ends_with(with_output.error(), "+two"));

  // Exit code 1 and both streams empty: what was tried and how it ended.
  const auto silent = backup::run_git(repo_.string(), {"diff", "--quiet"});
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error(), "git diff 失败（退出码 1），git 未给出原因");
}

// A git that a signal ends has no exit code to speak of: the failure names the signal, so that
// the page never shows an empty error.
TEST_F(GitRunner, GitEndedByASignalNamesTheSignal) {
  const fs::path bin = root_ / "bin-self-killing-git";
  write_file(bin / "git", "#!/bin/sh\nkill -$GIT_SIGNAL $$\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
  for (const char* signal : {"9", "15"}) {
    setenv("GIT_SIGNAL", signal, 1);
    const auto result = backup::run_git(repo_.string(), {"status"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), std::string("git 被信号 ") + signal + " 终止");
  }
  unsetenv("GIT_SIGNAL");
}

TEST_F(GitRunner, RunsWithTheFixedEnvironmentAndAnEmptyClosedInput) {
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  setenv("GIT_OPTIONAL_LOCKS", "1", 1);
  // An alias that shows the environment git's children see, then reads standard input to its end
  // (it would hang on an open input).
  const auto result = backup::run_git(
      repo_.string(), {"-c", "alias.show-env=!env; cat; echo END", "show-env"}, {{"EXTRA_ONE", "1"}, {"LC_ALL", "C.UTF-8"}});
  ASSERT_TRUE(result.ok()) << result.error();
  const auto lines = core::output_lines(result.value());
  const auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("GIT_OPTIONAL_LOCKS=0"));
  EXPECT_TRUE(has("EXTRA_ONE=1"));
  EXPECT_TRUE(has("LC_ALL=C.UTF-8")) << "the caller's entries come after the fixed ones";
  EXPECT_EQ(lines.back(), "END");

  const auto plain = backup::run_git(repo_.string(), {"-c", "alias.show-env=!env", "show-env"});
  ASSERT_TRUE(plain.ok());
  const auto plain_lines = core::output_lines(plain.value());
  EXPECT_NE(std::find(plain_lines.begin(), plain_lines.end(), "LC_ALL=C"), plain_lines.end());
}

TEST_F(GitRunner, MessagesAreInEnglishAndNamesArePlainUtf8) {
  setenv("LANGUAGE", "de", 1);
  write_file(repo_ / "文档" / "说明一.md", "x");
  write_file(repo_ / "with space.txt", "x");
  write_file(repo_ / "bad\xffname.txt", "x");
  const auto status = backup::run_git(repo_.string(), {"status", "--porcelain", "-uall"});
  ASSERT_TRUE(status.ok());
  EXPECT_NE(status.value().find("?? 文档/说明一.md\n"), std::string::npos) << status.value();
  EXPECT_NE(status.value().find("?? bad\xEF\xBF\xBDname.txt\n"), std::string::npos) << status.value();
  EXPECT_NE(status.value().find("?? \"with space.txt\"\n"), std::string::npos) << "git quotes it";
  EXPECT_TRUE(core::is_valid_utf8(status.value()));

  const auto failed = backup::run_git(repo_.string(), {"rev-parse", "--verify", "nosuchref"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "fatal: Needed a single revision");
}

TEST_F(GitRunner, BytesRunKeepsTheOutputUndecodedAndFailsAlike) {
  const std::string bytes("\x89PNG\r\n\xff\0end", 11);
  write_file(repo_ / "raw.bin", bytes);
  commit_all(repo_, "raw");
  const auto raw = backup::run_git_bytes(repo_.string(), {"show", "HEAD:raw.bin"});
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw.value(), bytes);
  const auto text = backup::run_git(repo_.string(), {"show", "HEAD:raw.bin"});
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), core::lossy_utf8(bytes));

  const auto failed = backup::run_git_bytes(repo_.string(), {"rev-parse", "--verify", "nosuchref"});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "fatal: Needed a single revision");
  const auto missing = backup::run_git_bytes((root_ / "nope").string(), {"status"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "目录不存在：" + (root_ / "nope").string());
}

// A lock file that a killed git run left behind: the failure names it, says why it is likely
// there and what to do, and the file stays (another git program may hold it).
TEST_F(GitRunner, ALeftLockFileIsExplainedAndLeftInPlace) {
  write_file(repo_ / "a.txt", "1\n");
  commit_all(repo_, "first");
  write_file(repo_ / "a.txt", "2\n");
  const fs::path git_dir = git_text(repo_, {"rev-parse", "--absolute-git-dir"});
  const struct {
    fs::path lock;
    std::vector<std::string> args;
  } cases[] = {
      {git_dir / "index.lock", {"add", "-A"}},
      {git_dir / "refs" / "heads" / "main.lock", {"update-ref", "refs/heads/main", "HEAD"}},
  };
  for (const auto& c : cases) {
    write_file(c.lock, "");
    const auto result = backup::run_git(repo_.string(), c.args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), git_lock_text(c.lock));
    EXPECT_TRUE(fs::exists(c.lock));
    fs::remove(c.lock);
  }
  // Other failures keep git's own text.
  EXPECT_EQ(backup::run_git(repo_.string(), {"rev-parse", "--verify", "nosuchref"}).error(),
            "fatal: Needed a single revision");
}

TEST_F(GitRunner, IsGitRepoAnswersOnlyForWorkTrees) {
  fs::create_directories(repo_ / "sub" / "deeper");
  fs::create_directories(root_ / "plain");
  git(repo_, {"init", "-q", "--bare", (root_ / "bare.git").string()});
  const struct {
    fs::path folder;
    bool expected;
  } cases[] = {
      {repo_, true},
      {repo_ / "sub" / "deeper", true},
      {root_ / "plain", false},
      {root_ / "missing", false},
      {root_ / "bare.git", false},
  };
  for (const auto& c : cases) EXPECT_EQ(backup::is_git_repo(c.folder.string()), c.expected) << c.folder;
}

TEST_F(GitRunner, PendingCountCountsEveryListedPath) {
  fs::create_directories(root_ / "plain");
  EXPECT_EQ(backup::pending_count((root_ / "plain").string()), 0u);
  EXPECT_EQ(backup::pending_count((root_ / "missing").string()), 0u);
  EXPECT_EQ(backup::pending_count(repo_.string()), 0u);

  write_file(repo_ / "tracked.txt", "1\n");
  write_file(repo_ / "staged.txt", "1\n");
  commit_all(repo_, "first");
  EXPECT_EQ(backup::pending_count(repo_.string()), 0u);

  write_file(repo_ / "tracked.txt", "2\n");
  write_file(repo_ / "staged.txt", "2\n");
  git(repo_, {"add", "staged.txt"});
  write_file(repo_ / "untracked.txt", "new\n");
  write_file(repo_ / "ignored.log", "x\n");
  write_file(repo_ / ".git" / "info" / "exclude", "*.log\n");
  EXPECT_EQ(backup::pending_count(repo_.string()), 3u);
}

}  // namespace

namespace {
using namespace test_support;

// A NUL in a message, a path or a file name would be cut where it stands on git's command line;
// each is refused before git runs, with a text that shows it.
class NulArguments : public RepoTest {};

TEST_F(NulArguments, AreRefusedBeforeGitRunsAndNothingIsCut) {
  using namespace std::string_literals;
  write_file(repo_ / "a.txt", "a\n");
  const std::string head = commit_all(repo_, "base");
  write_file(repo_ / "a.txt", "changed\n");
  const std::string folder = repo_.string();

  const Reply message = invoke("backup_commit", {{"path", folder}, {"message", "visible\0hidden part"s}});
  EXPECT_FALSE(message.ok());
  EXPECT_EQ(message.text, "参数包含空字符（NUL），无法传给 git：visible\\0hidden part");

  const Reply ticked = invoke("backup_commit_selected",
                              {{"path", folder}, {"files", {"a.txt\0b"s}}, {"message", "m"}, {"push", false}});
  EXPECT_FALSE(ticked.ok());
  EXPECT_EQ(ticked.text, "参数包含空字符（NUL），无法传给 git：a.txt\\0b");
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), head) << "a commit was made";

  // The pair view names the file to git as a literal pathspec, and the text shows it so.
  const struct {
    const char* command;
    const char* shown;
  } files[] = {{"backup_file_diff", "a.txt\\0b"}, {"backup_file_pair_diff", ":(literal)a.txt\\0b"}};
  for (const auto& c : files) {
    const Reply file = invoke(c.command, {{"path", folder}, {"file", "a.txt\0b"s}, {"from", "HEAD"}, {"to", "WORKTREE"}});
    EXPECT_FALSE(file.ok()) << c.command;
    EXPECT_EQ(file.text, std::string("参数包含空字符（NUL），无法传给 git：") + c.shown) << c.command;
  }

  // A binary file before the NUL is not read in the name's place either: the name is refused.
  write_file(repo_ / "bin.dat", std::string("\0\1\2", 3));
  for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
    const Reply binary = invoke(command, {{"path", folder}, {"file", "bin.dat\0b"s}, {"from", "HEAD"}, {"to", "WORKTREE"}});
    EXPECT_FALSE(binary.ok()) << command << ": " << binary.text;
    EXPECT_EQ(binary.text, "参数包含空字符（NUL），无法传给 git：:(literal)bin.dat\\0b") << command;
  }

  // An image's name is refused as well, rather than read as the name before its NUL.
  write_file(repo_ / "x", "x's own bytes");
  const Reply image = invoke("backup_diff_payload", {{"path", folder}, {"file", "x\0.png"s}, {"from", "HEAD"}, {"to", "WORKTREE"}});
  EXPECT_FALSE(image.ok()) << image.text;
  EXPECT_EQ(image.text, "参数包含空字符（NUL），无法传给 git：x\\0.png");

  const Reply path = invoke("backup_pending", {{"path", folder + "\0/elsewhere"s}});
  EXPECT_FALSE(path.ok());
  EXPECT_EQ(path.text, "工作目录包含空字符（NUL），无法在其中运行 git：" + folder + "\\0/elsewhere");
}

}  // namespace
