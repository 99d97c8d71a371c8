/*
 * Checks the list of files that a commit changed, with their statuses, line counts and, for
 * renames, old paths. The tests build small histories in repo_ and then ask backup_commit_files
 * about one revision. Where a list is expected the fixture parses the reply; checks of raw text or
 * errors call invoke directly.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {
using namespace test_support;

class BackupCommitFiles : public RepoTest {
 protected:
  core::Json files(const std::string& hash) {
    return invoke_json("backup_commit_files", {{"path", repo_.string()}, {"hash", hash}});
  }
};

TEST_F(BackupCommitFiles, RenamesAndMovesFindTheirCountsUnderTheNewPath) {
  // Distinct contents, so that git pairs each rename with its own source.
  write_file(repo_ / "top.txt", numbered_lines(20, "top "));
  write_file(repo_ / "src" / "old" / "f.c", numbered_lines(20, "f "));
  write_file(repo_ / "into.txt", numbered_lines(20, "into "));
  write_file(repo_ / "sub" / "out.txt", numbered_lines(20, "out "));
  write_file(repo_ / "edit.txt", "a\nb\n");
  commit_all(repo_, "base");

  git(repo_, {"mv", "top.txt", "renamed.txt"});                 // plain form
  // numstat can shorten such a rename to src/{old => new}/f.c, which is not the new path as it
  // stands.
  git(repo_, {"mv", "src/old", "src/new"});                     // brace form
  git(repo_, {"mv", "into.txt", "sub/into.txt"});               // into a folder
  git(repo_, {"mv", "sub/out.txt", "out.txt"});                 // out of a folder
  // The twenty lines make 91 bytes and the added one 6 more: 91 of 97 bytes are kept, 93.8
  // percent, which git cuts to R093.
  write_file(repo_ / "src" / "new" / "f.c", numbered_lines(20, "f ") + "added\n");
  write_file(repo_ / "edit.txt", "a\nB\nc\n");
  // The length is given because the constructor would otherwise stop at the first NUL. The NUL
  // bytes also make git treat the file as binary, without line counts, hence the nulls below.
  write_file(repo_ / "image.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0d", 12));
  commit_all(repo_, "moves");

  const core::Json entries = files("HEAD");
  // git lists by new path; each rename gives its two paths and the counts of its numstat entry.
  const core::Json expected = core::Json::parse(R"([
    {"del":1,"file":"edit.txt","ins":2,"status":"M"},
    {"del":null,"file":"image.png","ins":null,"status":"A"},
    {"del":0,"file":"out.txt","ins":0,"oldFile":"sub/out.txt","status":"R100"},
    {"del":0,"file":"renamed.txt","ins":0,"oldFile":"top.txt","status":"R100"},
    {"del":0,"file":"src/new/f.c","ins":1,"oldFile":"src/old/f.c","status":"R093"},
    {"del":0,"file":"sub/into.txt","ins":0,"oldFile":"into.txt","status":"R100"}
  ])");
  EXPECT_EQ(entries, expected) << entries.dump(1);
}

// By default git quotes such names and writes their bytes as octal escapes; the reply must hold
// the name itself.
TEST_F(BackupCommitFiles, NonAsciiNamesComeThroughAsPlainText) {
  write_file(repo_ / "文档" / "说明 1.md", "你好\n");
  const std::string hash = commit_all(repo_, "中文");
  const core::Json entries = files(hash);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["file"], "文档/说明 1.md");
  EXPECT_EQ(entries[0]["ins"], 1);
}

TEST_F(BackupCommitFiles, EmptyCommitGivesEmptyList) {
  write_file(repo_ / "a.txt", "a\n");
  commit_all(repo_, "base");
  commit_all(repo_, "nothing");
  // Blanks and line feeds around the hash are accepted.
  const Reply reply = invoke("backup_commit_files", {{"path", repo_.string()}, {"hash", " HEAD\n"}});
  EXPECT_TRUE(reply.ok()) << reply.text;
  EXPECT_EQ(reply.text, "[]");
}

TEST_F(BackupCommitFiles, Failures) {
  write_file(repo_ / "a.txt", "a\n");
  commit_all(repo_, "base");
  // HEAD~1, -n and blanks get the command's own message, while deadbeef has the form of a hash and
  // fails with git's words. The last row joins a refused hash to a missing directory: the
  // directory's error wins.
  const struct {
    std::string path;
    std::string hash;
    std::string error;
  } cases[] = {
      {repo_.string(), "HEAD~1", "无效的提交号"},
      {repo_.string(), "-n", "无效的提交号"},
      {repo_.string(), "  ", "无效的提交号"},
      {repo_.string(), "deadbeef", "fatal: ambiguous argument 'deadbeef': unknown revision or "
                                   "path not in the working tree.\nUse '--' to separate paths "
                                   "from revisions, like this:\n'git <command> [<revision>...] "
                                   "-- [<file>...]'"},
      {root_.str(), "HEAD", "此目录还没有开启代码备份"},
      {(root_.path() / "missing").string(), "HEAD~1", "此目录还没有开启代码备份"},
  };
  for (const auto& c : cases) {
    const Reply reply = invoke("backup_commit_files", {{"path", c.path}, {"hash", c.hash}});
    EXPECT_FALSE(reply.ok()) << c.hash;
    EXPECT_EQ(reply.text, c.error) << c.hash;
  }
}

}  // namespace
