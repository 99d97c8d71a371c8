#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {
using namespace test_support;

class BackupLog : public RepoTest {
 protected:
  core::Json log() { return invoke_json("backup_log", {{"path", repo_.string()}}); }

  // `count` commits "commit 1" to "commit {count}" on main, a second apart, each writing its
  // number as the one line of f.txt.
  void import_commits(int count) {
    std::string stream;
    for (int i = 1; i <= count; ++i) {
      const std::string message = "commit " + std::to_string(i);
      const std::string content = std::to_string(i) + "\n";
      stream += "commit refs/heads/main\ncommitter Tester <t@example.invalid> " +
                std::to_string(1700000000 + i) + " +0000\ndata " + std::to_string(message.size()) +
                "\n" + message + "\nM 644 inline f.txt\ndata " + std::to_string(content.size()) +
                "\n" + content + "\n";
    }
    git_with_input(repo_, {"fast-import", "--quiet"}, stream);
  }
};

TEST_F(BackupLog, KeepsTheNewestTwoHundredOfTwoHundredFiftyCommits) {
  import_commits(250);

  const core::Json entries = log();
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front()["subject"], "commit 250");
  EXPECT_EQ(entries.back()["subject"], "commit 51");
  // Each commit replaced the one line of f.txt (the first only added it).
  EXPECT_EQ(entries.front()["ins"], 1);
  EXPECT_EQ(entries.front()["del"], 1);
  EXPECT_EQ(entries.front()["files"], 1);
}

TEST_F(BackupLog, CountsTextLinesAndBinaryFilesOfEachCommit) {
  write_file(repo_ / "a.txt", "one\ntwo\nthree\n");
  commit_all(repo_, "  first with leading blanks");
  write_file(repo_ / "a.txt", "one\n2\n");
  write_file(repo_ / "图片.png", std::string("\x89PNG\0\0\x01", 7));
  const std::string hash = commit_all(repo_, "text and image");

  const core::Json entries = log();
  ASSERT_EQ(entries.size(), 2u);
  const core::Json& newest = entries[0];
  EXPECT_EQ(newest["hash"], hash);
  EXPECT_EQ(newest["short"], hash.substr(0, newest["short"].get<std::string>().size()));
  EXPECT_EQ(newest["files"], 2);
  EXPECT_EQ(newest["ins"], 1);
  EXPECT_EQ(newest["del"], 2);
  EXPECT_EQ(newest["author"], "Tester");
  EXPECT_EQ(newest["subject"], "text and image");
  EXPECT_EQ(entries[1]["subject"], "  first with leading blanks");
  EXPECT_EQ(entries[1]["ins"], 3);
  EXPECT_TRUE(core::Json::parse("\"" + newest["date"].get<std::string>() + "\"").is_string());
  EXPECT_EQ(newest["date"].get<std::string>().size(), std::string("2024-05-01T10:00:00+08:00").size());
}

TEST_F(BackupLog, MergeCommitWithoutLineCountsHasZeroTotals) {
  write_file(repo_ / "base.txt", "base\n");
  commit_all(repo_, "base");
  git(repo_, {"checkout", "-q", "-b", "side"});
  write_file(repo_ / "side.txt", "side\n");
  commit_all(repo_, "side");
  git(repo_, {"checkout", "-q", "main"});
  write_file(repo_ / "main.txt", "main\n");
  commit_all(repo_, "main");
  git(repo_, {"merge", "-q", "--no-ff", "-m", "merge side", "side"});

  const core::Json entries = log();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0]["subject"], "merge side");
  EXPECT_EQ(entries[0]["files"], 0);
  EXPECT_EQ(entries[0]["ins"], 0);
  EXPECT_EQ(entries[0]["del"], 0);
}

// After a restore the history still lists what the user can go back to: the automatic save and
// the backups made after the point, kept under refs/backup/before-restore/, each marked as no
// part of the branch.
TEST_F(BackupLog, ListsTheSavesOfRestoresAndTheBackupsTheyHoldMarked) {
  std::vector<std::string> ids;
  for (int i = 1; i <= 3; ++i) {
    // Backups an hour apart in the past, so that the automatic save is the newest.
    const std::string date = "2024-05-01T1" + std::to_string(i) + ":00:00+00:00";
    const ScopedEnv author("GIT_AUTHOR_DATE", date), committer("GIT_COMMITTER_DATE", date);
    write_file(repo_ / "a.txt", std::to_string(i) + "\n");
    ids.push_back(commit_all(repo_, "backup " + std::to_string(i)));
  }
  const core::Json before = log();
  ASSERT_EQ(before.size(), 3u);
  for (const auto& entry : before) EXPECT_FALSE(entry.contains("offBranch")) << entry.dump();

  write_file(repo_ / "a.txt", "unsaved\n");
  const core::Json restored = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", ids[0]}});
  ASSERT_EQ(restored["savedAuto"], true) << restored.dump();
  const std::string save = git_text(repo_, {"rev-parse", restored["savedHash"].get<std::string>()});

  const core::Json after = log();
  std::vector<std::pair<std::string, bool>> listed;
  for (const auto& entry : after) listed.emplace_back(entry["hash"], entry.value("offBranch", false));
  const std::vector<std::pair<std::string, bool>> expected = {
      {save, true}, {ids[2], true}, {ids[1], true}, {ids[0], false}};
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(after[0]["subject"], "还原前自动保存（即将回滚到 " + git_text(repo_, {"rev-parse", "--short", ids[0]}) + "）");
  EXPECT_EQ(after[0]["files"], 1);
  // The mark is the one key more; every entry keeps its other keys and values.
  EXPECT_EQ(after[1].size(), before[0].size() + 1);
  core::Json unmarked = after[1];
  unmarked.erase("offBranch");
  EXPECT_EQ(unmarked, before[0]);
  EXPECT_EQ(after[3], before[2]);

  // Restored to the save, the branch holds it all again: nothing is marked but a new save.
  write_file(repo_ / "b.txt", "new since\n");
  const core::Json back = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", save}});
  const std::string second_save = git_text(repo_, {"rev-parse", back["savedHash"].get<std::string>()});
  // (Both saves may be of the same second, so their order is not looked at.)
  std::map<std::string, bool> marks;
  for (const auto& entry : log()) marks[entry["hash"]] = entry.value("offBranch", false);
  const std::map<std::string, bool> again = {
      {second_save, true}, {save, false}, {ids[2], false}, {ids[1], false}, {ids[0], false}};
  EXPECT_EQ(marks, again);
}

TEST_F(BackupLog, TheLimitOfTwoHundredHoldsTheSavedEntriesToo) {
  import_commits(250);
  git(repo_, {"reset", "-q", "--hard"});
  const std::string point = git_text(repo_, {"rev-parse", "HEAD~100"});
  const core::Json restored = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", point}});
  ASSERT_EQ(restored["restoredTo"], git_text(repo_, {"rev-parse", "--short", point})) << restored.dump();

  const core::Json entries = log();
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front()["subject"], "commit 250");
  EXPECT_EQ(entries.front()["offBranch"], true);
  EXPECT_EQ(entries[99]["subject"], "commit 151");
  EXPECT_EQ(entries[99]["offBranch"], true);
  EXPECT_EQ(entries[100]["subject"], "commit 150");
  EXPECT_FALSE(entries[100].contains("offBranch"));
  EXPECT_EQ(entries.back()["subject"], "commit 51");
}

TEST_F(BackupLog, SeparatorBytesInAMessageMakeNoEntryOfTheirOwn) {
  // Messages with the bytes that once opened a record and split its fields, one a forged record
  // of its own, in the subject and in the body: each commit is one entry, its subject as it is.
  const std::string forged = "\x01" "0123456789abcdef0123456789abcdef01234567\x1f" "0123456\x1f"
                             "2001-01-01T00:00:00+00:00\x1f" "Mallory\x1f" "forged";
  const std::string messages[] = {
      "unit\x1fseparated subject",
      "subject then " + forged,
      "plain subject\n\nbody " + forged + "\n3\t4\tx.txt\n",
      "\x01 at the start",
  };
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < std::size(messages); ++i) {
    write_file(repo_ / "f.txt", std::to_string(i) + "\n");
    git(repo_, {"add", "-A"});
    git(repo_, {"commit", "-q", "-m", messages[i]});
    hashes.insert(hashes.begin(), git_text(repo_, {"rev-parse", "HEAD"}));
  }

  const core::Json entries = log();
  ASSERT_EQ(entries.size(), std::size(messages)) << entries.dump(1);
  const std::string subjects[] = {"\x01 at the start", "plain subject", "subject then " + forged,
                                  "unit\x1fseparated subject"};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i]["hash"], hashes[i]);
    EXPECT_EQ(entries[i]["subject"], subjects[i]);
    EXPECT_EQ(entries[i]["author"], "Tester");
    EXPECT_EQ(entries[i]["files"], 1);
    // Each commit replaced the one line of f.txt; the first only added it.
    EXPECT_EQ(entries[i]["ins"], 1);
    EXPECT_EQ(entries[i]["del"], i + 1 == entries.size() ? 0 : 1);
  }
}

TEST_F(BackupLog, ARenameCountsAsOneFile) {
  write_file(repo_ / "old name.txt", "a\nb\nc\nd\n");
  write_file(repo_ / "kept.txt", "k\n");
  commit_all(repo_, "base");
  git(repo_, {"mv", "old name.txt", "new\tname.txt"});
  write_file(repo_ / "new\tname.txt", "a\nb\nc\nD\n");
  write_file(repo_ / "kept.txt", "K\n");
  commit_all(repo_, "rename");

  const core::Json entries = log();
  ASSERT_EQ(entries.size(), 2u) << entries.dump(1);
  EXPECT_EQ(entries[0]["subject"], "rename");
  EXPECT_EQ(entries[0]["files"], 2);
  EXPECT_EQ(entries[0]["ins"], 2);
  EXPECT_EQ(entries[0]["del"], 2);
  EXPECT_EQ(entries[1]["subject"], "base");
}

TEST_F(BackupLog, RefusesFoldersWithoutHistory) {
  const Reply empty_repo = invoke("backup_log", {{"path", repo_.string()}});
  EXPECT_FALSE(empty_repo.ok());
  EXPECT_NE(empty_repo.text.find("does not have any commits"), std::string::npos)
      << empty_repo.text;

  const struct {
    std::string path;
  } not_repos[] = {{root_.str()}, {(root_.path() / "missing").string()}};
  for (const auto& c : not_repos) {
    const Reply reply = invoke("backup_log", {{"path", c.path}});
    EXPECT_FALSE(reply.ok());
    EXPECT_EQ(reply.text, "此目录还没有开启代码备份") << c.path;
  }
  const Reply wrong_type = invoke("backup_log", {{"path", 5}});
  EXPECT_FALSE(wrong_type.ok());
  EXPECT_EQ(wrong_type.text,
            "invalid args `path` for command `backup_log`: invalid type: integer `5`, expected a string");
}

}  // namespace
