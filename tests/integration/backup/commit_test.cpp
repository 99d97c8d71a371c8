/*
 * Runs the backup commit commands on real git repositories and checks the result with git itself.
 * The fixture commits five small files as the base; a test then changes files, hooks or the index,
 * runs a command through the driver, and compares the reply with HEAD, the names in the new
 * commit, the index and the work tree. A refused commit is recognised by HEAD still being the base
 * hash. The push test calls the blocking function directly instead, because it has to pass in its
 * own push step.
 */
#include "backup/commit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

class Commit : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    // These files are tracked and share one content, so writing "2\n" makes a pending change and
    // "1\n" is what an untouched file still holds.
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) write_file(repo_ / name, "1\n");
    base_ = commit_all(repo_, "base");
  }
  std::string head() { return git_text(repo_, {"rev-parse", "HEAD"}); }
  // Names come back in git's path order, not in the order they were ticked. With quotepath off,
  // Chinese names are printed as they are, but a name with a tab is still quoted and escaped. A
  // detected rename shows its new name alone.
  std::string committed_files() {
    return git_text(repo_, {"-c", "core.quotepath=false", "show", "--format=", "--name-only", "HEAD"});
  }
  std::string base_;
};

TEST_F(Commit, CleanWorkTreeMakesNoCommit) {
  // Nothing to commit is an ordinary answer with committed false, not an error, and it writes no
  // log line.
  EXPECT_EQ(invoke("backup_commit", {{"path", repo_.string()}, {"message", "x"}}).text,
            R"({"committed":false,"reason":"没有需要备份的改动：工作区与上次备份一致"})");
  EXPECT_EQ(head(), base_);
  EXPECT_TRUE(shell_log_messages().empty());
}

// A hook that refuses without a word leaves git with nothing to say: the failure still names
// what was tried and how it ended, and git's own words when the hook gives some.
TEST_F(Commit, AHookThatRefusesGivesItsWordsOrWhatWasTried) {
  // Each hook is met by both commit commands, so HEAD must survive four refusals. The first hook
  // is silent and gets the composed text; the second one's stderr becomes the whole reply.
  const struct {
    const char* hook;
    const char* text;
  } cases[] = {
      {"#!/bin/sh\nexit 1\n", "git commit 失败（退出码 1），git 未给出原因：可能是仓库的钩子（.git/hooks）拒绝了这一步"},
      {"#!/bin/sh\necho 'lint: 2 errors' >&2\nexit 1\n", "lint: 2 errors"},
  };
  for (const auto& c : cases) {
    write_file(repo_ / ".git" / "hooks" / "pre-commit", c.hook);
    // Git skips a hook that is not executable, and the commit would then go through.
    fs::permissions(repo_ / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
    write_file(repo_ / "a.txt", std::string("changed for ") + c.text + "\n");
    for (const auto& [command, args] : std::vector<std::pair<std::string, core::Json>>{
             {"backup_commit", {{"path", repo_.string()}, {"message", "x"}}},
             {"backup_commit_selected", {{"path", repo_.string()}, {"files", {"a.txt"}}, {"message", "x"}, {"push", false}}}}) {
      const auto reply = invoke(command, args);
      EXPECT_EQ(reply.kind, Reply::Kind::Error) << command;
      EXPECT_EQ(reply.text, c.text) << command;
    }
  }
  EXPECT_EQ(head(), base_);
}

TEST_F(Commit, CommitsEveryPendingChangeWithTheTrimmedMessage) {
  write_file(repo_ / "a.txt", "2\n");
  // An untracked file counts as a pending change too, so together with a.txt the reply says 2
  // files.
  write_file(repo_ / "新建 文件.txt", "new\n");
  const auto reply = invoke_json("backup_commit", {{"path", repo_.string()}, {"message", "  改了两处 \n"}});
  // Read after the command has run, so it is the hash of the new commit and not of the base.
  const std::string short_hash = git_text(repo_, {"rev-parse", "--short", "HEAD"});
  EXPECT_EQ(reply, (core::Json{{"committed", true}, {"files", 2}, {"hash", short_hash}, {"message", "改了两处"}}));
  EXPECT_EQ(git_text(repo_, {"log", "-1", "--format=%s"}), "改了两处");
  EXPECT_EQ(committed_files(), "a.txt\n新建 文件.txt");
  EXPECT_EQ(shell_log_messages(),
            std::vector<std::string>{"backup_commit: " + repo_.string() + " -> " + short_hash + " (2 files)"});
}

// Both commands share the default: whitespace alone counts as blank for the one, an empty string
// for the other.
TEST_F(Commit, BlankMessageBecomesTheDefault) {
  write_file(repo_ / "a.txt", "2\n");
  EXPECT_EQ(invoke_json("backup_commit", {{"path", repo_.string()}, {"message", " \t "}})["message"], "手动备份");
  write_file(repo_ / "b.txt", "2\n");
  EXPECT_EQ(invoke_json("backup_commit_selected", {{"path", repo_.string()}, {"files", {"b.txt"}},
                                                   {"message", ""}, {"push", false}})["message"],
            "手动备份");
  EXPECT_EQ(git_text(repo_, {"log", "-2", "--format=%s"}), "手动备份\n手动备份");
}

TEST_F(Commit, SelectedCommitTakesOnlyTheTickedFiles) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) write_file(repo_ / name, "2\n");
  // The ticks are out of order on purpose: the commit lists b.txt before d.txt. Push is asked for,
  // but the repository has no origin, so pushedRepo is empty and no error is reported.
  const auto reply = invoke_json("backup_commit_selected", {{"path", repo_.string()},
                                                            {"files", {"d.txt", "b.txt"}},
                                                            {"message", "two"},
                                                            {"push", true}});
  const std::string short_hash = git_text(repo_, {"rev-parse", "--short", "HEAD"});
  EXPECT_EQ(reply, (core::Json{{"committed", true}, {"files", 2}, {"hash", short_hash},
                               {"message", "two"}, {"pushedRepo", ""}}));
  EXPECT_EQ(committed_files(), "b.txt\nd.txt");
  // git_text trims the ends of the output, so the first row lacks the leading space that the
  // others show. " M" means changed in the work tree but not staged.
  EXPECT_EQ(git_text(repo_, {"status", "--porcelain"}), "M a.txt\n M c.txt\n M e.txt");
  EXPECT_EQ(shell_log_messages(),
            std::vector<std::string>{"backup_commit_selected: " + repo_.string() + " -> " + short_hash +
                                     " (2 files, push=)"});
}

TEST_F(Commit, TickedNamesAreFilesNeverOptionsOrPatterns) {
  write_file(repo_ / "-n", "dash\n");
  write_file(repo_ / "--all", "dashes\n");
  // As a pattern this name would match a.txt and b.txt. Since a.txt is changed below, reading it
  // as a pattern would pull a.txt into the commit.
  write_file(repo_ / "[ab].txt", "brackets\n");
  write_file(repo_ / "a.txt", "2\n");
  write_file(repo_ / "目录" / "文件.md", "x\n");
  const auto reply = invoke_json("backup_commit_selected", {{"path", repo_.string()},
                                                            {"files", {"-n", "--all", "[ab].txt", "目录/文件.md"}},
                                                            {"message", "m"},
                                                            {"push", false}});
  // One for each ticked name: the two that look like options, the brackets and the file in the
  // folder.
  EXPECT_EQ(reply["files"], 4);
  EXPECT_EQ(committed_files(), "--all\n-n\n[ab].txt\n目录/文件.md");
  // The change to a.txt was not ticked and is still pending, which shows that neither "--all" nor
  // the brackets reached it.
  EXPECT_EQ(git_text(repo_, {"status", "--porcelain"}), "M a.txt");

  // A pattern that names no file matches nothing instead of every text file.
  write_file(repo_ / "b.txt", "2\n");
  const auto pattern = invoke("backup_commit_selected", {{"path", repo_.string()}, {"files", {"*.txt"}},
                                                         {"message", "m"}, {"push", false}});
  EXPECT_EQ(pattern.kind, Reply::Kind::Error);
  EXPECT_TRUE(pattern.text.starts_with("fatal: pathspec '*.txt' did not match any files")) << pattern.text;
  // The failed try must leave nothing staged, although a.txt and b.txt both have changes.
  EXPECT_EQ(git_text(repo_, {"diff", "--cached", "--name-only"}), "");
}

TEST_F(Commit, EntriesAsThePendingListShowsThemCanBeTicked) {
  write_file(repo_ / "my notes.txt", "n\n");
  write_file(repo_ / "tab\there.txt", "t\n");
  // Staged as a rename by git, so the pending list gives it one row under the new name, next to
  // the two untracked files.
  git(repo_, {"mv", "a.txt", "renamed file.txt"});
  write_file(repo_ / "c.txt", "2\n");
  const auto pending = invoke_json("backup_pending", {{"path", repo_.string()}});
  core::Json ticked = core::Json::array();
  // The names are passed back just as the list gave them, so whatever form it uses for blanks,
  // tabs and renames has to be accepted by the commit. c.txt is held back to show that unticked
  // rows stay pending.
  for (const auto& entry : pending["files"]) {
    if (entry["file"] != "c.txt") ticked.push_back(entry["file"]);
  }
  ASSERT_EQ(ticked.size(), 3u) << pending;
  const auto reply = invoke_json("backup_commit_selected", {{"path", repo_.string()}, {"files", ticked},
                                                            {"message", "m"}, {"push", false}});
  EXPECT_EQ(reply["committed"], true) << reply;
  // The quoted last name is git's own output for a tab, which the quotepath setting does not turn
  // off.
  EXPECT_EQ(committed_files(), "my notes.txt\nrenamed file.txt\n\"tab\\there.txt\"");
  EXPECT_EQ(git_text(repo_, {"status", "--porcelain"}), "M c.txt");
}

TEST_F(Commit, ATickedDeletionCommitsThatPathAloneAndTheCountIsWhatTheCommitHolds) {
  // A tracked file replaced by a folder of the same name: the list shows its deletion alone.
  write_file(repo_ / "notes", "n\n");
  commit_all(repo_, "notes");
  fs::remove(repo_ / "notes");
  write_file(repo_ / "notes" / "draft.txt", "never listed\n");
  // An untracked folder as the list shows it (its files unlisted) still takes its files.
  write_file(repo_ / "new" / "one.txt", "1\n");
  write_file(repo_ / "new" / "two.txt", "2\n");
  // The list has no row for notes/draft.txt, so ticking "notes" must not commit it unseen.
  const core::Json pending = invoke_json("backup_pending", {{"path", repo_.string()}})["files"];
  EXPECT_EQ(pending, core::Json::parse(R"([{"code":"D","file":"notes"},{"code":"??","file":"new/"}])"));

  // Adding the path "notes" in the ordinary way would also take the folder that now has this name.
  // The commit must hold the deletion alone, hence a count of 1.
  const auto notes = invoke_json("backup_commit_selected", {{"path", repo_.string()}, {"files", {"notes"}},
                                                            {"message", "m"}, {"push", false}});
  EXPECT_EQ(notes["files"], 1) << notes;
  EXPECT_EQ(git_text(repo_, {"show", "--format=", "--name-status", "HEAD"}), "D\tnotes");
  // -uall names each untracked file; without it git would show the folders as single rows and hide
  // which files are left.
  EXPECT_EQ(git_text(repo_, {"status", "--porcelain", "-uall"}), "?? new/one.txt\n?? new/two.txt\n?? notes/draft.txt");

  // One ticked row brings in two files: the count is taken from the commit and not from the number
  // of ticks.
  const auto added = invoke_json("backup_commit_selected", {{"path", repo_.string()}, {"files", {"new/"}},
                                                            {"message", "m"}, {"push", false}});
  EXPECT_EQ(added["files"], 2) << added;
  EXPECT_EQ(committed_files(), "new/one.txt\nnew/two.txt");

}

TEST_F(Commit, TickedFilesWithoutChangesCommitNothing) {
  write_file(repo_ / "a.txt", "2\n");
  // The pending change in a.txt is not among the ticks, so it neither goes in nor turns this into
  // a commit. The answer is not an error, and the requested push does not alter it.
  EXPECT_EQ(invoke("backup_commit_selected", {{"path", repo_.string()}, {"files", {"b.txt", "c.txt"}},
                                              {"message", "m"}, {"push", true}})
                .text,
            R"({"committed":false,"reason":"勾选的文件当前没有可提交的改动"})");
  EXPECT_EQ(head(), base_);
}

TEST_F(Commit, FailuresComeInTheirOrder) {
  fs::create_directories(root_ / "plain");
  // The third case breaks two rules at once, a folder without backup and an empty list, and the
  // folder is reported first. A folder that does not exist gets the same text as one without a
  // repository. An unknown name passes both checks and is answered in git's words.
  const struct {
    std::string command;
    core::Json args;
    std::string expected;
  } cases[] = {
      {"backup_commit", {{"path", (root_ / "plain").string()}, {"message", ""}}, "此目录还没有开启代码备份"},
      {"backup_commit", {{"path", (root_ / "missing").string()}, {"message", ""}}, "此目录还没有开启代码备份"},
      {"backup_commit_selected",
       {{"path", (root_ / "plain").string()}, {"files", core::Json::array()}, {"message", ""}, {"push", false}},
       "此目录还没有开启代码备份"},
      {"backup_commit_selected",
       {{"path", repo_.string()}, {"files", core::Json::array()}, {"message", ""}, {"push", false}},
       "未勾选任何文件"},
      {"backup_commit_selected",
       {{"path", repo_.string()}, {"files", {"nope.txt"}}, {"message", ""}, {"push", false}},
       "fatal: pathspec 'nope.txt' did not match any files"},
  };
  for (const auto& c : cases) {
    const auto reply = invoke(c.command, c.args);
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.args;
    EXPECT_EQ(reply.text, c.expected) << c.args;
  }
  EXPECT_EQ(head(), base_);
}

TEST_F(Commit, WrongArgumentTypesNeverReachGit) {
  write_file(repo_ / "a.txt", "2\n");
  // The cases are a string in place of the list, a number inside the list, a text for push, and no
  // push at all. Only the start of the reply is compared, since the rest is the detail of the
  // mismatch.
  const struct {
    core::Json args;
    std::string prefix;
  } cases[] = {
      {{{"path", repo_.string()}, {"files", "a.txt"}, {"message", ""}, {"push", false}},
       "invalid args `files` for command `backup_commit_selected`: "},
      {{{"path", repo_.string()}, {"files", {"a.txt", 3}}, {"message", ""}, {"push", false}},
       "invalid args `files` for command `backup_commit_selected`: "},
      {{{"path", repo_.string()}, {"files", {"a.txt"}}, {"message", ""}, {"push", "yes"}},
       "invalid args `push` for command `backup_commit_selected`: "},
      {{{"path", repo_.string()}, {"files", {"a.txt"}}, {"message", ""}},
       "invalid args `push` for command `backup_commit_selected`: "},
  };
  for (const auto& c : cases) {
    const auto reply = invoke("backup_commit_selected", c.args);
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_TRUE(reply.text.starts_with(c.prefix)) << reply.text;
  }
  // a.txt has a change that could have been staged; an empty index diff shows that the arguments
  // were refused before that step.
  EXPECT_EQ(git_text(repo_, {"diff", "--cached", "--name-only"}), "");
}

// Whatever the index held before, a selected commit holds the ticked rows and only them: what
// another program staged stays staged and out of it, a failed try leaves nothing behind, a
// rename takes both its paths, and a stop-tracking row commits the removal and keeps the file.
TEST_F(Commit, SelectedCommitHoldsTheTickedRowsWhateverTheIndexHeld) {
  // useConfigOnly stops git from making up an address from the user and host names. The variables
  // have to go as well, because they take precedence over the configuration.
  const auto no_identity = [](const fs::path& repo) {
    git(repo, {"config", "user.useConfigOnly", "true"});
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) {
      set_env(name, std::nullopt);
    }
  };
  // The variables belong to the whole test process and not to one repository, so they must be set
  // again here: the base commit of the next case needs them too.
  const auto identity = [](const fs::path&) {
    for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) set_env(name, "Tester");
    for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) set_env(name, "tester@example.invalid");
  };
  // In the status column a staged change reads "M  b.txt" with two spaces. An unstaged one is " M
  // b.txt", which loses its leading space to trimming when it is the first row.
  const struct {
    const char* name;
    std::function<void(const fs::path&)> before;      // the index and work tree before the commit
    std::vector<std::string> failing_try;              // ticked for a try that fails first
    // Repairs what made the first try fail; empty where the cause goes away by itself.
    std::function<void(const fs::path&)> after_failure;
    std::vector<std::string> ticked;
    std::string committed;  // name-status of the new commit
    std::string status;     // what is pending afterwards
    // Counts paths, so a rename is 2, its old path and its new one, while a path ticked twice is
    // 1.
    int files;
    const char* kept = "";  // a file that stays on disk, untracked
  } cases[] = {
      {"staged by another program",
       [](const fs::path& repo) {
         write_file(repo / "a.txt", "2\n");
         write_file(repo / "b.txt", "2\n");
         write_file(repo / "new.txt", "n\n");
         // These two stay staged after the commit of a.txt: the expected status shows them as "M "
         // and "A ", not as unstaged or untracked.
         git(repo, {"add", "b.txt", "new.txt"});
       },
       {}, {}, {"a.txt"}, "M\ta.txt", "M  b.txt\nA  new.txt", 1},
      {"left staged by a hook that refuses once",
       [](const fs::path& repo) {
         write_file(repo / "a.txt", "2\n");
         write_file(repo / "b.txt", "2\n");
         write_file(repo / "secret.env", "k\n");
         // The hook leaves a marker file and refuses on its first run, then finds the marker and
         // lets the second run pass. The same repository thus sees a failed try followed by a good
         // one.
         write_file(repo / ".git" / "hooks" / "pre-commit",
                    "#!/bin/sh\n[ -e .git/refused ] && exit 0\n: > .git/refused\necho 'not now' >&2\nexit 1\n");
         fs::permissions(repo / ".git" / "hooks" / "pre-commit", fs::perms::owner_all);
       },
       {"a.txt", "b.txt", "secret.env"}, {}, {"a.txt"}, "M\ta.txt", "M b.txt\n?? secret.env", 1},
      {"left staged by a try without an identity",
       [&](const fs::path& repo) {
         write_file(repo / "a.txt", "2\n");
         write_file(repo / "b.txt", "2\n");
         no_identity(repo);
       },
       {"a.txt", "b.txt"}, identity, {"b.txt"}, "M\tb.txt", "M a.txt", 1},
      {"a rename added with intent to add",
       [](const fs::path& repo) {
         fs::rename(repo / "a.txt", repo / "moved.txt");
         // Intent to add records the name without its content. Git can then pair it with the
         // missing a.txt, so ticking moved.txt must also commit the deletion of a.txt.
         git(repo, {"add", "-N", "moved.txt"});
         write_file(repo / "b.txt", "2\n");
       },
       {}, {}, {"moved.txt"}, "D\ta.txt\nA\tmoved.txt", "M b.txt", 2},
      {"a staged rename, ticked by its new path",
       [](const fs::path& repo) {
         git(repo, {"mv", "c.txt", "renamed.txt"});
         // The staged content is now older than the file on disk. The empty status expected
         // afterwards means that the later text was committed along with the rename.
         write_file(repo / "renamed.txt", "changed after the move\n");
       },
       {}, {}, {"renamed.txt"}, "D\tc.txt\nA\trenamed.txt", "", 2},
      {"stop tracking, both rows of the path ticked",
       [](const fs::path& repo) {
         // Removes the path from the index and leaves the file on disk, so d.txt is at once a
         // staged deletion and an untracked file. That gives two rows with one path, both ticked,
         // and the deletion must win over adding the file again.
         git(repo, {"rm", "-q", "--cached", "d.txt"});
         write_file(repo / "e.txt", "2\n");
       },
       {}, {}, {"d.txt", "d.txt"}, "D\td.txt", "M e.txt\n?? d.txt", 1, "d.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A repository for each case, so that hooks, configuration and index contents do not carry
    // over to the next.
    const fs::path repo = root_ / c.name;
    init_repo(repo);
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) write_file(repo / name, "1\n");
    const std::string base = commit_all(repo, "base");
    c.before(repo);
    // Not checked itself; it is printed with a failure to show what the list offered.
    const auto pending = invoke_json("backup_pending", {{"path", repo.string()}});
    if (!c.failing_try.empty()) {
      const auto failed = invoke("backup_commit_selected", {{"path", repo.string()}, {"files", c.failing_try},
                                                            {"message", "first"}, {"push", false}});
      EXPECT_EQ(failed.kind, Reply::Kind::Error) << failed.text;
      EXPECT_EQ(git_text(repo, {"rev-parse", "HEAD"}), base);
      if (c.after_failure) c.after_failure(repo);
    }
    const auto reply = invoke("backup_commit_selected", {{"path", repo.string()}, {"files", c.ticked},
                                                         {"message", "m"}, {"push", false}});
    ASSERT_EQ(reply.kind, Reply::Kind::Text) << reply.text << "\n" << pending;
    const auto json = core::Json::parse(reply.text);
    EXPECT_EQ(json["files"], c.files) << json;
    // The parent of HEAD is the base, so exactly one commit was added and the failed try left none
    // beneath it.
    EXPECT_EQ(git_text(repo, {"rev-parse", "HEAD~1"}), base);
    // Without --no-renames git could fold the deletion and the addition into one rename row, and
    // the old path would not be checked on its own.
    EXPECT_EQ(git_text(repo, {"-c", "core.quotepath=false", "show", "--no-renames", "--format=", "--name-status", "HEAD"}),
              c.committed);
    EXPECT_EQ(git_text(repo, {"status", "--porcelain"}), c.status) << pending;
    // An empty text means that the case keeps no file. Otherwise the file must still hold its base
    // content.
    if (*c.kept) {
      EXPECT_EQ(read_file(repo / c.kept), "1\n");
    }
  }
}

// Names go to git through its standard input: a list no command line could hold is committed.
TEST_F(Commit, FortyThousandTickedNamesAreCommitted) {
  core::Json ticked = core::Json::array();
  // Names run to about 80 bytes, for example 39 + 2 + 13 + 5 + 21 for the last one, so 40,000 of
  // them make roughly 3 MB, spread over 40 folders of 1,000 files.
  for (int i = 0; i < 40000; ++i) {
    const std::string name = "a-rather-long-folder-name-for-the-list-" + std::to_string(i % 40) +
                             "/file-number-" + std::to_string(i) + "-with-a-long-tail.txt";
    write_file(repo_ / name, "x\n");
    ticked.push_back(name);
  }
  write_file(repo_ / "left.txt", "not ticked\n");
  const auto reply = invoke("backup_commit_selected", {{"path", repo_.string()}, {"files", ticked},
                                                       {"message", "many"}, {"push", false}});
  // The reply is cut to 300 characters, since an error could repeat a very long list.
  ASSERT_EQ(reply.kind, Reply::Kind::Text) << reply.text.substr(0, 300);
  EXPECT_EQ(core::Json::parse(reply.text)["files"], 40000);
  EXPECT_EQ(git_text(repo_, {"status", "--porcelain"}), "?? left.txt");
}

// What the push step was given in one call; the list of these also shows whether it was called at
// all.
struct PushCall {
  std::string folder;
  std::string origin;
};

TEST_F(Commit, PushStepGetsTheOriginAndItsAnswerIsReported) {
  std::vector<PushCall> calls;
  // Stands in for the real push and picks its answer from the origin: empty for an address outside
  // GitHub, a failure for one containing "denied", and otherwise the name of the repository.
  const backup::PushStep push = [&](const std::string& folder, const std::string& origin) -> core::Result<std::string> {
    calls.push_back({folder, origin});
    if (origin.find("github.com") == std::string::npos) return std::string();
    if (origin.find("denied") != std::string::npos) return core::fail("push failed: ***");
    return std::string("owner/repo");
  };

  // No remote "origin": no push step, no error.
  write_file(repo_ / "a.txt", "2\n");
  auto result = backup::backup_commit_selected_blocking(repo_.string(), {"a.txt"}, "m", true, push);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(core::Json::parse(result.value())["pushedRepo"], "");

  git(repo_, {"remote", "add", "origin", "https://github.com/owner/repo.git"});
  write_file(repo_ / "b.txt", "2\n");
  result = backup::backup_commit_selected_blocking(repo_.string(), {"b.txt"}, "m", true, push);
  ASSERT_TRUE(result.ok()) << result.error();
  // Still one call in total: the commit before had no origin and did not reach the step.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].folder, repo_.string());
  EXPECT_EQ(calls[0].origin, "https://github.com/owner/repo.git");
  EXPECT_EQ(core::Json::parse(result.value())["pushedRepo"], "owner/repo");

  // push false: the step is not asked.
  write_file(repo_ / "c.txt", "2\n");
  // The origin is set by now, so the flag alone keeps the step from being called.
  ASSERT_TRUE(backup::backup_commit_selected_blocking(repo_.string(), {"c.txt"}, "m", false, push).ok());
  EXPECT_EQ(calls.size(), 1u);

  // A failed push leaves the commit made, and the reply says both; no log line is written.
  git(repo_, {"remote", "set-url", "origin", "https://github.com/owner/denied.git"});
  write_file(repo_ / "d.txt", "2\n");
  result = backup::backup_commit_selected_blocking(repo_.string(), {"d.txt"}, "pushed?", true, push);
  ASSERT_TRUE(result.ok()) << result.error();
  // The result is a success in spite of the failed push, because the commit exists. The step's
  // message goes into pushError, and pushedRepo stays empty.
  EXPECT_EQ(core::Json::parse(result.value()),
            (core::Json{{"committed", true}, {"files", 1}, {"hash", git_text(repo_, {"rev-parse", "--short", "HEAD"})},
                        {"message", "pushed?"}, {"pushError", "push failed: ***"}, {"pushedRepo", ""}}));
  EXPECT_EQ(git_text(repo_, {"log", "-1", "--format=%s"}), "pushed?");
  const auto log = shell_log_messages();
  // Four commits but three lines: the one with the failed push has none. Index 1 is therefore the
  // commit of b.txt, the one that was pushed.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(log[1].ends_with("(1 files, push=owner/repo)")) << log[1];
}

// The repository's index is locked before the commit and holds the committed entries in its
// lock once git has committed: a program killed right then leaves a lock that every git
// explains, never an index that silently puts the old content back at the next commit.
TEST_F(Commit, AProgramKilledOnceGitCommittedLeavesItsIndexInTheLock) {
  write_file(repo_ / "a.txt", "2\n");
  write_file(repo_ / "b.txt", "2\n");
  const fs::path git_dir = git_text(repo_, {"rev-parse", "--absolute-git-dir"});
  // Kept as bytes to show later that the command had not yet replaced the index when it was
  // killed.
  const auto index_before = read_file(git_dir / "index");
  // For the git call that commits, the real git runs to its end first, and then the parent
  // process, the program under test, is killed with a signal it cannot catch. It gets no chance to
  // tidy up or to move the lock into place.
  const auto reply = invoke_with_git_acting_on(root_, "*commit -m *", "\"$GIT\" \"$@\"; kill -KILL \"$PPID\"",
                                               "backup_commit_selected",
                                               {{"path", repo_.string()}, {"files", {"a.txt"}}, {"message", "m"}, {"push", false}});
  EXPECT_EQ(reply.kind, Reply::Kind::Error);
  // The commit itself was finished before the kill, although the reply is an error.
  EXPECT_EQ(committed_files(), "a.txt");
  // Compared inside EXPECT_TRUE so that a mismatch does not print the binary index.
  EXPECT_TRUE(read_file(git_dir / "index") == index_before);
  ASSERT_TRUE(fs::exists(git_dir / "index.lock"));
  {
    // Makes git read the lock file as if it were the index. No difference from HEAD means that it
    // holds the committed a.txt, and b.txt alone differs from the work tree. The block ends the
    // override before the next command runs.
    const ScopedEnv locked_index("GIT_INDEX_FILE", (git_dir / "index.lock").string());
    EXPECT_EQ(git_text(repo_, {"diff", "--cached", "--name-only", "HEAD"}), "");
    EXPECT_EQ(git_text(repo_, {"diff", "--name-only"}), "b.txt");
  }
  // b.txt is a valid change, so the lock left behind is the one reason for this refusal.
  const auto next = invoke("backup_commit_selected", {{"path", repo_.string()}, {"files", {"b.txt"}},
                                                      {"message", "m"}, {"push", false}});
  EXPECT_EQ(next.text, git_lock_text(git_dir / "index.lock"));
}

// The writing commands that meet a lock file left by a killed git run answer the runner's
// explanation, change nothing and leave the file.
TEST_F(Commit, ALeftIndexLockIsExplainedByEveryWritingCommand) {
  write_file(repo_ / "a.txt", "2\n");
  const fs::path lock = fs::path(git_text(repo_, {"rev-parse", "--absolute-git-dir"})) / "index.lock";
  // Git creates this file exclusively, so its mere existence blocks a write; the content does not
  // matter.
  write_file(lock, "");
  const std::string explained = git_lock_text(lock);
  const std::string path = repo_.string();
  const struct {
    const char* command;
    core::Json args;
  } cases[] = {
      {"backup_commit", {{"path", path}, {"message", "x"}}},
      {"backup_commit_selected", {{"path", path}, {"files", {"a.txt"}}, {"message", "x"}, {"push", false}}},
      {"backup_restore", {{"path", path}, {"hash", base_}}},
  };
  for (const auto& c : cases) {
    const auto reply = invoke(c.command, c.args);
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.command;
    EXPECT_EQ(reply.text, explained) << c.command;
  }
  // The commands must not remove a lock they did not create, as another git could still be holding
  // it.
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_EQ(head(), base_);
  EXPECT_EQ(read_file(repo_ / "a.txt"), "2\n");
}

}  // namespace
