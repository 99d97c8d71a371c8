/*
 * Runs the backup_restore command against real git repositories and compares its reply with what
 * git and the disk then hold. A typical test commits a backup point, makes later commits or
 * pending changes, restores, and checks the reply's JSON or error text, the branch and the bytes
 * of the files. Hashes and listings needed for the comparison are taken before the restore,
 * because it moves HEAD and rewrites the work tree. Error replies are checked together with the
 * state they must leave behind. The tests share the fixture's repository or make their own folders
 * below root_, and the generated trees are restored side by side.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "backup/restore.h"
#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

class Restore : public RepoTest {
 protected:
  // Git chooses how many digits an abbreviated hash needs, so the expected value comes from git
  // and not from cutting the full hash at a fixed length.
  std::string short_of(const std::string& rev) { return git_text(repo_, {"rev-parse", "--short", rev}); }
  // Returns git's output unaltered, so final newlines and NUL bytes take part in the comparison.
  std::string show(const std::string& rev, const std::string& file) {
    return git(repo_, {"show", rev + ":" + file}).out;
  }
};

TEST_F(Restore, RefusesBadTargetsBeforeChangingAnything) {
  write_file(repo_ / "a.txt", "1\n");
  commit_all(repo_, "one");
  write_file(repo_ / "a.txt", "2\n");
  // A tree and a blob are existing objects with well-formed hashes, but no commits. They get past
  // the check of the hash's form and have to be refused for their type.
  const std::string tree = git_text(repo_, {"rev-parse", "HEAD^{tree}"});
  const std::string blob = git_text(repo_, {"rev-parse", "HEAD:a.txt"});
  fs::create_directories(root_ / "plain");
  // The rows go from an unusable folder, through text that is no acceptable revision, to objects
  // of the wrong type and a hash that names nothing. "--hard" must not reach git as an option. The
  // blob's hash is passed with a space before and a newline after it, yet the expected message has
  // neither: the command trims its argument first. For deadbeef the form is fine, so the answer is
  // git's own message.
  const struct {
    fs::path folder;
    core::Json hash;
    std::string expected;
  } cases[] = {
      {root_ / "plain", "HEAD", "此目录还没有开启代码备份"},
      {root_ / "missing", "HEAD", "此目录还没有开启代码备份"},
      {repo_, "HEAD~1", "无效的提交号"},
      {repo_, "--hard", "无效的提交号"},
      {repo_, "  ", "无效的提交号"},
      {repo_, tree, tree + " 不是有效的备份点"},
      {repo_, " " + blob + "\n", blob + " 不是有效的备份点"},
      {repo_, "deadbeef", "fatal: Not a valid object name deadbeef"},
  };
  for (const auto& c : cases) {
    const auto reply = invoke("backup_restore", {{"path", c.folder.string()}, {"hash", c.hash}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.hash;
    EXPECT_EQ(reply.text, c.expected) << c.hash;
  }
  // A number in place of the string fails while the arguments are read, before the command looks
  // at the repository. The beginning of the message is enough here, as the rest is the parser's
  // wording.
  const auto wrong = invoke("backup_restore", {{"path", repo_.string()}, {"hash", 12}});
  EXPECT_TRUE(wrong.text.starts_with("invalid args `hash` for command `backup_restore`: ")) << wrong.text;
  EXPECT_EQ(read_file(repo_ / "a.txt"), "2\n");
  // Porcelain output has two status columns, and git_text trims the blank first one of " M a.txt".
  // A staged change would read "M  a.txt" with two spaces, so this also shows that the refused
  // restores staged nothing.
  EXPECT_EQ(git_text(repo_, {"status", "--porcelain"}), "M a.txt");
  // Still one commit: a refusal must come before the automatic save, although a.txt has pending
  // work that would call for one.
  EXPECT_EQ(git_text(repo_, {"rev-list", "--count", "HEAD"}), "1");
}

// HEAD has an acceptable form but names no commit yet, so the failure comes from git when it
// resolves the name. The file on disk is untracked and must survive that.
TEST_F(Restore, RepositoryWithoutCommitsHasNoBackupPoint) {
  write_file(repo_ / "a.txt", "1\n");
  const auto reply = invoke("backup_restore", {{"path", repo_.string()}, {"hash", "HEAD"}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_TRUE(reply.text.starts_with("fatal: ")) << reply.text;
  EXPECT_EQ(read_file(repo_ / "a.txt"), "1\n");
}

TEST_F(Restore, CleanWorkTreeMovesWithoutAutomaticSave) {
  write_file(repo_ / "a.txt", "1\n");
  const std::string first = commit_all(repo_, "one");
  write_file(repo_ / "a.txt", "2\n");
  write_file(repo_ / "later.txt", "later\n");
  const std::string second = commit_all(repo_, "two");

  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", first}});
  // The whole object is compared, so this also proves that the optional keys (revivedBackedUp,
  // keptIgnored, keptIgnoredDir) are left out when they have nothing to say. With no save,
  // savedHash is an empty string and not null.
  EXPECT_EQ(reply, (core::Json{{"ok", true}, {"restoredTo", short_of(first)}, {"revived", core::Json::array()},
                               {"savedAuto", false}, {"savedHash", ""}}));
  EXPECT_EQ(read_file(repo_ / "a.txt"), "1\n");
  EXPECT_FALSE(fs::exists(repo_ / "later.txt"));  // it stays in the commit `second`
  EXPECT_EQ(show(second, "later.txt"), "later\n");
  EXPECT_EQ(shell_log_messages(), std::vector<std::string>{"backup_restore: " + repo_.string() + " -> " +
                                                           short_of(first) + " (auto-saved=, revived=0)"});
}

TEST_F(Restore, SavesModifiedAndNewFilesAndRevivesTheNewOnes) {
  write_file(repo_ / "a.txt", "1\n");
  const std::string first = commit_all(repo_, "one");
  // This file is in the second commit and not in the point, so moving back removes it. Because
  // work is pending, it is brought back along with the files that were never committed; compare
  // the clean restore, where such a file stays in its commit alone.
  write_file(repo_ / "between.txt", "between\n");
  write_file(repo_ / "a.txt", "2\n");
  commit_all(repo_, "two");
  write_file(repo_ / "a.txt", "3\n");
  // Each of these names goes wrong if it is handled as plain text: non-ASCII letters with a space,
  // a name that git could take for options, a tab that git quotes in its listings, and a file two
  // folders deep.
  write_file(repo_ / "新 文件.txt", "new\n");
  write_file(repo_ / "-rf", "dash\n");
  write_file(repo_ / "tab\there.txt", "tab\n");
  // The length is given because the literal starts with a NUL: without it the string would end at
  // once and the file would be empty.
  write_file(repo_ / "dir" / "deep" / "x.bin", std::string("\0\1\2", 3));

  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", first}});
  ASSERT_TRUE(reply.is_object());
  const std::string saved = reply["savedHash"];
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["savedAuto"], true);
  EXPECT_EQ(reply["restoredTo"], short_of(first));
  EXPECT_EQ(git_text(repo_, {"log", "-1", "--format=%s", saved}),
            "还原前自动保存（即将回滚到 " + short_of(first) + "）");
  // The names are in byte order, "-" before the letters and the UTF-8 name last. a.txt is missing
  // since the point has its own version of it.
  EXPECT_EQ(reply["revived"],
            (core::Json{"-rf", "between.txt", "dir/deep/x.bin", "tab\there.txt", "新 文件.txt"}));
  // between.txt was backed up after the point; the others never were.
  EXPECT_EQ(reply["revivedBackedUp"], core::Json{"between.txt"});

  // The branch ends on the point itself, not on the save or on a new commit. The save is reached
  // through savedHash, and it holds the pending "3", not the committed "2".
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), first);
  EXPECT_EQ(read_file(repo_ / "a.txt"), "1\n");
  EXPECT_EQ(show(saved, "a.txt"), "3\n");
  EXPECT_EQ(read_file(repo_ / "between.txt"), "between\n");
  EXPECT_EQ(read_file(repo_ / "新 文件.txt"), "new\n");
  EXPECT_EQ(read_file(repo_ / "-rf"), "dash\n");
  EXPECT_EQ(read_file(repo_ / "tab\there.txt"), "tab\n");
  EXPECT_EQ(read_file(repo_ / "dir" / "deep" / "x.bin"), std::string("\0\1\2", 3));
  // Revived files are back on disk only: untracked.
  EXPECT_EQ(git(repo_, {"-c", "core.quotepath=false", "status", "--porcelain", "-uall"}).out,
            "?? -rf\n?? between.txt\n?? dir/deep/x.bin\n?? \"tab\\there.txt\"\n?? \"新 文件.txt\"\n");
  // The log line repeats the reply's numbers: five revived files, as in the list above, and the
  // same hash for the save.
  EXPECT_EQ(shell_log_messages(), std::vector<std::string>{"backup_restore: " + repo_.string() + " -> " +
                                                           short_of(first) + " (auto-saved=" + saved +
                                                           ", revived=5)"});
}

// A name that is no UTF-8 (Latin-1 here) is revived by its bytes and listed as the pending list
// shows it, with the replacement character.
TEST_F(Restore, NamesThatAreNoUtf8AreRevivedByTheirBytes) {
  write_file(repo_ / "a.txt", "1\n");
  const std::string first = commit_all(repo_, "one");
  // The hyphen and the "v" also end the hex escapes, which would otherwise take in following hex
  // digits. Both bytes would start a longer UTF-8 sequence, but no continuation byte follows, so
  // each becomes one U+FFFD when shown.
  const std::string latin1 = "caf\xe9-na\xefve.txt";
  write_file(repo_ / latin1, "latin-1\n");
  write_file(repo_ / "dir" / latin1, "deeper\n");
  // The pending list gives a wholly untracked folder as one entry, "dir/", so the second file's
  // name does not appear and that entry has no lossy mark. The restore below lists the files one
  // by one.
  EXPECT_EQ(invoke_json("backup_pending", {{"path", repo_.string()}})["files"],
            (core::Json{{{"code", "??"}, {"file", "caf\uFFFD-na\uFFFDve.txt"}, {"lossy", true}}, {{"code", "??"}, {"file", "dir/"}}}));

  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", first}});
  EXPECT_EQ(reply["revived"], (core::Json{"caf\uFFFD-na\uFFFDve.txt", "dir/caf\uFFFD-na\uFFFDve.txt"}));
  EXPECT_EQ(read_file(repo_ / latin1), "latin-1\n");
  EXPECT_EQ(read_file(repo_ / "dir" / latin1), "deeper\n");
  // One entry proves that the file was not written a second time under the name with replacement
  // characters, which is what reviving from the displayed name would do.
  EXPECT_EQ(std::distance(fs::directory_iterator(repo_ / "dir"), fs::directory_iterator()), 1);
}

// A subfolder of the work tree restores the whole repository, and git names the added files from
// the top: they are revived there.
TEST_F(Restore, FromASubfolderEveryNewFileIsRevived) {
  write_file(repo_ / "sub" / "a.txt", "1\n");
  const std::string first = commit_all(repo_, "one");
  write_file(repo_ / "top.txt", "top\n");
  write_file(repo_ / "sub" / "new.txt", "new\n");
  const auto reply = invoke_json("backup_restore", {{"path", (repo_ / "sub").string()}, {"hash", first}});
  // Names taken relative to the given path would end up as sub/sub/new.txt and sub/top.txt. The
  // reads below look at the right places from the top.
  EXPECT_EQ(reply["revived"], (core::Json{"sub/new.txt", "top.txt"}));
  EXPECT_EQ(read_file(repo_ / "top.txt"), "top\n");
  EXPECT_EQ(read_file(repo_ / "sub" / "new.txt"), "new\n");
}

// A commit that no ref or reflog reaches can be deleted by git's garbage collection. After a
// restore the branch no longer leads to the later commits or to the save, so something else has to
// hold them.
TEST_F(Restore, LeftCommitsSurviveGarbageCollection) {
  write_file(repo_ / "a.txt", "1\n");
  const std::string first = commit_all(repo_, "one");
  write_file(repo_ / "a.txt", "backed up later\n");
  const std::string second = commit_all(repo_, "two");
  // A clean restore leaves `second` behind; a restore with pending work leaves its automatic save.
  ASSERT_EQ(invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", first}})["savedAuto"], false);
  write_file(repo_ / "a.txt", "unsaved work\n");
  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", first}});
  const std::string saved = reply["savedHash"];
  // This must stop the test: with an empty hash, ":a.txt" below would name the index's entry and
  // the comparison would be about something else.
  ASSERT_FALSE(saved.empty());

  // Reflog entries would keep both commits alive for a while. Expiring them and pruning at once
  // leaves only real refs as protection, so the reads below fail if the restore made none.
  git(repo_, {"reflog", "expire", "--expire=now", "--expire-unreachable=now", "--all"});
  git(repo_, {"gc", "-q", "--prune=now"});
  EXPECT_EQ(show(second, "a.txt"), "backed up later\n");
  EXPECT_EQ(show(saved, "a.txt"), "unsaved work\n");
  // Both stay valid backup points.
  EXPECT_EQ(invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", second}})["restoredTo"],
            short_of(second));
  EXPECT_EQ(read_file(repo_ / "a.txt"), "backed up later\n");
}

// Git can report a deletion and an addition of the same content as one rename. The new name must
// still count as an added file: the old name returns with the point, the new one is revived, and
// both end up on disk.
TEST_F(Restore, FileRenamedSinceTheBackupPointIsRevivedUnderItsNewName) {
  write_file(repo_ / "old name.txt", "content that moves\n");
  const std::string first = commit_all(repo_, "one");
  fs::rename(repo_ / "old name.txt", repo_ / "new name.txt");
  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", first}});
  EXPECT_EQ(reply["revived"], core::Json{"new name.txt"});
  EXPECT_EQ(read_file(repo_ / "new name.txt"), "content that moves\n");
  EXPECT_EQ(read_file(repo_ / "old name.txt"), "content that moves\n");
}

// Going back to the current commit moves no branch, but there is still work to save: one deleted
// file and two new ones. The hash is given as its first ten digits to show that an abbreviation is
// accepted.
TEST_F(Restore, RestoringToTheCurrentCommitKeepsEveryNewFile) {
  write_file(repo_ / "a.txt", "1\n");
  const std::string head = commit_all(repo_, "one");
  write_file(repo_ / "a.txt", "changed\n");
  write_file(repo_ / "b.txt", "new\n");
  fs::remove(repo_ / "a.txt");
  write_file(repo_ / "c" / "d.txt", "new too\n");
  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", head.substr(0, 10)}});
  EXPECT_EQ(reply["savedAuto"], true);
  EXPECT_EQ(reply["revived"], (core::Json{"b.txt", "c/d.txt"}));
  EXPECT_EQ(read_file(repo_ / "a.txt"), "1\n");
  EXPECT_EQ(read_file(repo_ / "b.txt"), "new\n");
  EXPECT_EQ(read_file(repo_ / "c" / "d.txt"), "new too\n");
}

// A git run of the restore that fails from the automatic save's move onto the branch on (the
// restore's own ref, the index set to the point, the last look at the work tree and its
// comparison of contents, the write itself, which git refuses when another program holds a file
// open, or the branch's last move) ends it with git's text, which says that the folder is as it
// was once the restore had changed something; the branch and the pending list are as before the
// restore, and nothing left the folder.
TEST_F(Restore, AFailureAfterTheSaveLeavesThePendingListAsItWas) {
  const std::string as_it_was = "（还原未完成，目录保持原样）";
  // The pattern picks the git run that fails, by its command line. The first row expects git's
  // bare text, because the failing run is the one that would have moved the branch onto the save
  // and nothing has changed yet; the later rows add the sentence about the folder.
  const struct {
    const char* pattern;
    const char* error;
    std::string text;
  } cases[] = {
      {"*update-ref -m 还原前*", "fatal: update_ref failed for ref 'HEAD': cannot lock ref 'HEAD'",
       "fatal: update_ref failed for ref 'HEAD': cannot lock ref 'HEAD'"},
      {"*update-ref refs/backup/*", "fatal: update_ref failed for ref 'refs/backup/before-restore/0123'",
       "fatal: update_ref failed for ref 'refs/backup/before-restore/0123'" + as_it_was},
      {"*read-tree --reset*", "fatal: Unable to write new index file", "fatal: Unable to write new index file" + as_it_was},
      {"*diff-files*", "fatal: unable to read tree 0123", "fatal: unable to read tree 0123" + as_it_was},
      {"*hash-object*", "fatal: Cannot open 'a.txt': Permission denied",
       "fatal: Cannot open 'a.txt': Permission denied" + as_it_was},
      {"*read-tree -u*", "error: unable to unlink old 'a.txt': Device or resource busy",
       "error: unable to unlink old 'a.txt': Device or resource busy" + as_it_was},
      {"*update-ref -m 还原到*", "fatal: update_ref failed for ref 'HEAD': cannot lock ref 'HEAD'",
       "fatal: update_ref failed for ref 'HEAD': cannot lock ref 'HEAD'" + as_it_was},
  };
  // Reduces a pending reply to its file names in their order. The status codes are left out of the
  // comparison.
  const auto files_of = [](const core::Json& pending) {
    std::vector<std::string> files;
    for (const auto& entry : pending["files"]) files.push_back(entry["file"]);
    return files;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The row's position, from 0 up, names the folder. It is worked out from the address of c, so
    // the loop has to bind by reference: a copy would not lie inside the array.
    const fs::path folder = root_ / ("ws" + std::to_string(&c - cases));
    init_repo(folder);
    write_file(folder / "a.txt", "1\n");
    const std::string first = commit_all(folder, "one");
    write_file(folder / "between.txt", "between\n");
    const std::string second = commit_all(folder, "two");
    write_file(folder / "a.txt", "changed\n");
    write_file(folder / "new.txt", "new\n");
    const auto before = files_of(invoke_json("backup_pending", {{"path", folder.string()}}));
    // The matched git run is replaced by a script that prints the error and exits with 128, git's
    // status for fatal errors. The text is in double quotes because the messages contain single
    // quotes.
    const auto reply = invoke_with_git_acting_on(root_, c.pattern, "echo \"" + std::string(c.error) + "\" >&2; exit 128",
                                                 "backup_restore", {{"path", folder.string()}, {"hash", first}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(files_of(invoke_json("backup_pending", {{"path", folder.string()}})), before);
    // Neither the save nor the point may remain on the branch. between.txt below is a further
    // sign: the point lacks it, so it would be gone if the work tree had been left at the point.
    EXPECT_EQ(git_text(folder, {"rev-parse", "HEAD"}), second);
    EXPECT_EQ(read_file(folder / "a.txt"), "changed\n");
    EXPECT_EQ(read_file(folder / "new.txt"), "new\n");
    EXPECT_EQ(read_file(folder / "between.txt"), "between\n");
  }
}

// An added file where the backup point has a folder or a file of its path: the reset puts the
// point's back, so that file is not listed as revived; it stays in the automatic save.
TEST_F(Restore, AnAddedFileInThePlaceOfThePointsOwnIsLeftInTheAutomaticSave) {
  write_file(repo_ / "d" / "x.txt", "point's file under d\n");
  write_file(repo_ / "e", "point's file e\n");
  const std::string first = commit_all(repo_, "one");
  fs::remove_all(repo_ / "d");
  fs::remove(repo_ / "e");
  write_file(repo_ / "d", "a file where the point has a folder\n");
  write_file(repo_ / "e" / "y.txt", "a file under a folder where the point has a file\n");
  write_file(repo_ / "new.txt", "new\n");
  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", first}});
  ASSERT_TRUE(reply.is_object());
  // d and e/y.txt were new files too, but putting back either would destroy what the point has
  // there: d/x.txt needs d to be a folder, and e has to be a file. So new.txt alone is listed.
  EXPECT_EQ(reply["revived"], core::Json{"new.txt"});
  EXPECT_EQ(read_file(repo_ / "d" / "x.txt"), "point's file under d\n");
  EXPECT_EQ(read_file(repo_ / "e"), "point's file e\n");
  const std::string saved = reply["savedHash"];
  EXPECT_EQ(show(saved, "d"), "a file where the point has a folder\n");
  EXPECT_EQ(show(saved, "e/y.txt"), "a file under a folder where the point has a file\n");
}

TEST_F(Restore, IgnoredFilesAreNeitherSavedNorTouched) {
  write_file(repo_ / ".gitignore", "*.log\n");
  write_file(repo_ / "a.txt", "1\n");
  const std::string first = commit_all(repo_, "one");
  write_file(repo_ / "run.log", "log\n");
  write_file(repo_ / "a.txt", "2\n");
  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", first}});
  EXPECT_EQ(reply["revived"], core::Json::array());
  EXPECT_EQ(read_file(repo_ / "run.log"), "log\n");
  // cat-file -e fails when the save has no such path, and here that failure is the wanted result.
  EXPECT_FALSE(git(repo_, {"cat-file", "-e", reply["savedHash"].get<std::string>() + ":run.log"}, true).ok);
}

// Many generated histories and work trees: every file the work tree held before the restore
// (not ignored) is afterwards on disk with the same bytes or in the automatic save commit; with a
// clean work tree, in the commit that was current.
TEST_F(Restore, NoFileContentIsLostOverManyGeneratedWorkTrees) {
  // The fixed seed makes every run build the same trees. The generator's numbers are set by the
  // C++ standard and are reduced with %, not with a distribution, whose results may differ between
  // libraries.
  std::mt19937 random(20240611);
  // No name is a folder of another one, so any mix of writes and removals works without a file
  // standing where a folder is needed.
  const std::vector<std::string> names = {"a.txt", "b.md", "dir/c.txt", "dir/sub/d.txt", "e f.txt",
                                          "文件.txt", "-x", "dir/g.bin", "h", "dir/sub/i.txt"};
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // About one text in four ends with a NUL, which makes git treat it as binary. Only 1000 numbers
  // are in use, so equal contents in different files can occur as well.
  const auto content = [&]() {
    std::string text = "v" + std::to_string(random() % 1000) + "\n";
    if (random() % 4 == 0) text += std::string(1, '\0');
    return text;
  };
  // The trees are made one after another, as the one random sequence draws them; their
  // restores share nothing and run side by side.
  struct Generated {
    fs::path folder;
    std::string before_head;
    std::map<std::string, std::string> before;
    std::string target;
  };
  std::vector<Generated> trees;
  for (int tree = 0; tree < 40; ++tree) {
    const fs::path folder = root_ / ("t" + std::to_string(tree));
    init_repo(folder);
    std::vector<std::string> commits;
    const std::size_t commit_count = 1 + pick(4);
    for (std::size_t c = 0; c < commit_count; ++c) {
      for (std::size_t change = 0, n = 1 + pick(4); change < n; ++change) {
        const fs::path file = folder / names[pick(names.size())];
        // The random number is drawn only if the file exists. Changing the order of such
        // conditions shifts the sequence and with it all later trees.
        if (fs::exists(file) && random() % 3 == 0) fs::remove(file);
        else write_file(file, content());
      }
      commits.push_back(commit_all(folder, "c" + std::to_string(c)));
    }
    if (random() % 4 != 0) {  // a quarter of the trees stay clean
      for (std::size_t change = 0, n = 1 + pick(5); change < n; ++change) {
        const fs::path file = folder / names[pick(names.size())];
        // Kind 0 deletes and kind 1 renames, but if the file is missing both fall through to
        // writing it, as kinds 2 and 3 do. The number in "moved-" keeps two renames in one tree
        // from overwriting each other.
        const int kind = static_cast<int>(random() % 4);
        if (kind == 0 && fs::exists(file)) fs::remove(file);
        else if (kind == 1 && fs::exists(file)) fs::rename(file, folder / ("moved-" + std::to_string(change)));
        else write_file(file, content());
      }
      if (random() % 2 == 0) git(folder, {"add", "-A"});  // some changes already staged
    }
    const std::string before_head = git_text(folder, {"rev-parse", "HEAD"});
    auto before = work_tree_files(folder);
    // The target may be any commit of the history, the current one included, so restores that move
    // no branch are covered too.
    trees.push_back({folder, before_head, std::move(before), commits[pick(commits.size())]});
  }
  side_by_side(trees.size(), [&](std::size_t tree) {
    SCOPED_TRACE("tree " + std::to_string(tree));
    const auto& [folder, before_head, before, target] = trees[tree];
    const auto reply = invoke_json("backup_restore", {{"path", folder.string()}, {"hash", target}});
    // A failed assertion returns from this lambda alone, so the other trees are still checked.
    ASSERT_TRUE(reply.is_object());
    const std::string saved = reply["savedHash"];
    // An empty savedHash means there was nothing to save, and then the old head must hold all the
    // files. The head is taken from before the restore, since HEAD names the target by now.
    const std::string keeper = saved.empty() ? before_head : saved;
    const auto after = work_tree_files(folder);
    for (const auto& [name, bytes] : before) {
      const auto on_disk = after.find(name);
      // A file with unchanged bytes needs no further proof. If a.txt held v7 and the point's v1 is
      // now on disk, the lookup below must find v7 under the same name in the keeper; the same
      // goes for a file that has vanished.
      if (on_disk != after.end() && on_disk->second == bytes) continue;
      const auto stored = git(folder, {"cat-file", "blob", keeper + ":" + name}, true);
      EXPECT_TRUE(stored.ok && stored.out == bytes) << name << " lost (target " << target << ")";
    }
    EXPECT_EQ(git_text(folder, {"rev-parse", "HEAD"}), target);
  });
}

}  // namespace

namespace {
namespace fs = std::filesystem;
using namespace test_support;

class RestoreNamed : public RepoTest {};

// A name that the automatic save moves (HEAD, the branch) stands for the commit it named when the
// restore began, not for the save.
TEST_F(RestoreNamed, SymbolicNamesResolveBeforeTheAutomaticSave) {
  // If the name were looked up after the save, it would mean the save: a.txt would keep "unsaved",
  // and HEAD would not return to the commit noted before.
  for (const std::string name : {"HEAD", "main"}) {
    SCOPED_TRACE(name);
    const fs::path folder = root_ / name;
    init_repo(folder);
    write_file(folder / "a.txt", "1\n");
    const std::string head = commit_all(folder, "one");
    write_file(folder / "a.txt", "unsaved\n");
    write_file(folder / "new.txt", "new\n");

    const auto reply = invoke_json("backup_restore", {{"path", folder.string()}, {"hash", name}});
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply["restoredTo"], git_text(folder, {"rev-parse", "--short", head}));
    EXPECT_EQ(reply["savedAuto"], true);
    EXPECT_EQ(reply["revived"], core::Json{"new.txt"});
    EXPECT_EQ(git_text(folder, {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(read_file(folder / "a.txt"), "1\n");
    EXPECT_EQ(git(folder, {"show", reply["savedHash"].get<std::string>() + ":a.txt"}).out, "unsaved\n");
  }
}

class RestoreIgnored : public RepoTest {
 protected:
  // ".env" as an old backup holds it, then ignored, untracked and given new content.
  std::string old_backup_with_env() {
    write_file(repo_ / ".env", "KEY=old\n");
    write_file(repo_ / "a.txt", "1\n");
    const std::string old = commit_all(repo_, "with .env");
    write_file(repo_ / ".gitignore", ".env\n");
    // With --cached the file leaves the index but stays on disk. The following commit then records
    // its removal, and the ignore rule keeps it out of that commit and of later saves.
    git(repo_, {"rm", "-q", "--cached", ".env"});
    commit_all(repo_, "ignore .env");
    // This text is in no commit and, being ignored, will not be in the automatic save either. A
    // restore that writes the old version over it would destroy the last copy.
    write_file(repo_ / ".env", "KEY=only copy\n");
    return old;
  }
  static std::string text(const core::Json& reply) { return reply.dump(); }
};

TEST_F(RestoreIgnored, AnIgnoredFileTheTargetTracksIsKeptBeforeTheResetOverwritesIt) {
  const std::string old = old_backup_with_env();
  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", old}});
  ASSERT_TRUE(reply.is_object()) << text(reply);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(read_file(repo_ / ".env"), "KEY=old\n");  // the backup point's version, as restored
  ASSERT_EQ(reply["keptIgnored"], core::Json{".env"}) << text(reply);
  const fs::path kept = reply["keptIgnoredDir"].get<std::string>();
  EXPECT_EQ(read_file(kept / ".env"), "KEY=only copy\n");
  // The copy lies where no push can take it: inside the repository's own folder.
  EXPECT_EQ(kept.string().rfind((repo_ / ".git").string() + "/", 0), 0u) << kept;
  // Empty even with ignored files listed: .env is tracked again with the point's text, .gitignore
  // went away with the commit that added it, and the copy does not show up in the work tree.
  EXPECT_EQ(git_text(repo_, {"status", "--porcelain", "--ignored"}), "");
}

TEST_F(RestoreIgnored, OnlyIgnoredFilesTheResetWouldChangeAreKept) {
  write_file(repo_ / "same.cfg", "same\n");
  write_file(repo_ / "cache", "a file at the backup point\n");
  write_file(repo_ / "d" / "y", "under d at the backup point\n");
  write_file(repo_ / "a.txt", "1\n");
  const std::string old = commit_all(repo_, "old");
  // This takes the files out of the index but leaves them on disk. same.cfg stays as it is, while
  // cache and d are then removed so that each can return as the opposite kind, folder for file and
  // file for folder.
  git(repo_, {"rm", "-q", "-r", "--cached", "same.cfg", "cache", "d"});
  fs::remove(repo_ / "cache");
  fs::remove_all(repo_ / "d");
  // "cache/" matches a folder only, whereas "d" matches a file as well. The rules are on disk
  // before the commit below, so that commit takes in none of the ignored files.
  write_file(repo_ / ".gitignore", "*.cfg\n*.log\ncache/\nd\n");
  write_file(repo_ / "run.log", "never backed up\n");
  write_file(repo_ / "cache" / "x", "a folder where the backup point has a file\n");
  write_file(repo_ / "d", "a file where the backup point has a folder\n");
  commit_all(repo_, "ignore them");

  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", old}});
  ASSERT_TRUE(reply.is_object()) << text(reply);
  // Files are listed, not folders, hence cache/x. same.cfg is left out because the point holds the
  // same bytes, and run.log because the point has nothing at its path.
  EXPECT_EQ(reply["keptIgnored"], (core::Json{"cache/x", "d"})) << text(reply);
  const fs::path kept = reply["keptIgnoredDir"].get<std::string>();
  EXPECT_EQ(read_file(kept / "cache" / "x"), "a folder where the backup point has a file\n");
  EXPECT_EQ(read_file(kept / "d"), "a file where the backup point has a folder\n");
  EXPECT_FALSE(fs::exists(kept / "same.cfg"));
  EXPECT_FALSE(fs::exists(kept / "run.log"));
  EXPECT_EQ(read_file(repo_ / "run.log"), "never backed up\n");
  EXPECT_EQ(read_file(repo_ / "same.cfg"), "same\n");
}

TEST_F(RestoreIgnored, NothingToKeepLeavesTheReplyAsItWas) {
  const std::string old = old_backup_with_env();
  write_file(repo_ / ".env", "KEY=old\n");  // the same content as at the backup point
  const auto reply = invoke_json("backup_restore", {{"path", repo_.string()}, {"hash", old}});
  ASSERT_TRUE(reply.is_object());
  // The keys are missing altogether, not present with an empty list, so a caller has to test for
  // them before reading.
  EXPECT_FALSE(reply.contains("keptIgnored")) << text(reply);
  EXPECT_FALSE(reply.contains("keptIgnoredDir")) << text(reply);
}

TEST_F(RestoreIgnored, RefusesBeforeAnyChangeWhenTheCopyCannotBeMade) {
  const std::string old = old_backup_with_env();
  const std::string head = git_text(repo_, {"rev-parse", "HEAD"});
  // Pending work means that an automatic save would be due. HEAD is compared below to show that
  // the refused restore left no save on the branch.
  write_file(repo_ / "a.txt", "pending\n");
  // A file where the copies' folder would be.
  write_file(repo_ / ".git" / "pellmar-kept", "in the way\n");
  const auto reply = invoke("backup_restore", {{"path", repo_.string()}, {"hash", old}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  EXPECT_TRUE(reply.text.starts_with("还原已取消：")) << reply.text;
  // The message has to name the file that could not be copied, so that the user knows what stood
  // in the way of the restore.
  EXPECT_NE(reply.text.find(".env"), std::string::npos) << reply.text;
  EXPECT_EQ(git_text(repo_, {"rev-parse", "HEAD"}), head);
  EXPECT_EQ(read_file(repo_ / ".env"), "KEY=only copy\n");
  EXPECT_EQ(read_file(repo_ / "a.txt"), "pending\n");
}

}  // namespace
