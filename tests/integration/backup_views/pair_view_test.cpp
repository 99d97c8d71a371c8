/*
 * Checks the reply that sets two versions of one file side by side: the lines and label of each
 * side, the hunks between them, and the marks for cut, binary and missing content. Each test
 * writes files into a real git repository, commits them, often keeps the returned hash, changes
 * the files again and then asks for the comparison between two commits or between a commit and the
 * work tree. Requests go through the fixture's helpers, which yield either the raw reply or its
 * parsed JSON. Several tests send the same request to backup_diff_payload as well, because both
 * commands must agree on text, links, binary files and refusals.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {
using namespace test_support;

// The tests use two places from the base fixture: repo_, the repository under test, and root_, a
// folder that is not a repository itself and holds the files that must stay out of reach.
class FilePairDiff : public RepoTest {
 protected:
  // The path is always repo_, so a test that needs another folder, as Failures does, has to build
  // its arguments itself.
  core::Json pair_args(const std::string& file, const std::string& from, const std::string& to) {
    return {{"path", repo_.string()}, {"file", file}, {"from", from}, {"to", to}};
  }
  // Gives the unparsed reply, for tests that expect a refusal or compare the reply's exact bytes.
  Reply pair(const std::string& file, const std::string& from, const std::string& to) {
    return invoke("backup_file_pair_diff", pair_args(file, from, to));
  }
  // The command can be swapped while the arguments stay the same, which is how a test holds
  // backup_diff_payload to the same expectations.
  core::Json pair_json(const std::string& file, const std::string& from, const std::string& to,
                       const char* command = "backup_file_pair_diff") {
    return invoke_json(command, pair_args(file, from, to));
  }
  // Asks git for the abbreviation instead of cutting the hash at a fixed length, since the length
  // git picks depends on the repository and its settings.
  std::string short_hash(const std::string& revision) {
    return git_text(repo_, {"rev-parse", "--short", revision});
  }
};

TEST_F(FilePairDiff, HunksOfInsertionDeletionAndChangeBetweenRevisions) {
  write_file(repo_ / "f.txt", "1\n2\n3\n4\n5\n6\n");
  const std::string first = commit_all(repo_, "first");
  // Line 2 removed, a line inserted after 4, line 6 changed.
  write_file(repo_ / "f.txt", "1\n3\n4\nnew\n5\nsix\n");
  const std::string second = commit_all(repo_, "second");

  const core::Json view = pair_json("f.txt", first, second);
  const core::Json expected = {
      {"file", "f.txt"},
      {"hunks", core::Json::parse(R"([{"c":1,"n":1,"o":2,"s":0},{"c":0,"n":4,"o":4,"s":1},
                                      {"c":1,"n":6,"o":6,"s":1}])")},
      {"left", {{"label", short_hash(first)}, {"lines", {"1", "2", "3", "4", "5", "6"}}}},
      {"right", {{"label", short_hash(second)}, {"lines", {"1", "3", "4", "new", "5", "six"}}}},
      {"truncated", false}};
  EXPECT_EQ(view, expected) << view.dump(1);
}

TEST_F(FilePairDiff, WorkTreeSideAndItsEdgeForms) {
  // The carriage return must not show up in the side's lines: "a\r\n" is expected back as "a".
  write_file(repo_ / "kept.txt", "a\r\nb\n");
  write_file(repo_ / "gone.txt", "x\ny\n");
  write_file(repo_ / "empty.txt", "something\n");
  commit_all(repo_, "base");
  std::filesystem::remove(repo_ / "gone.txt");
  write_file(repo_ / "empty.txt", "");
  write_file(repo_ / "loose.txt", "l1\nl2\n");

  const core::Json kept = pair_json("kept.txt", "HEAD", "WORKTREE");
  // The work tree has no hash, so its side carries a fixed label.
  EXPECT_EQ(kept["right"], core::Json({{"label", "当前工作区"}, {"lines", {"a", "b"}}}));
  EXPECT_EQ(kept["hunks"], core::Json::array());

  const core::Json gone = pair_json("gone.txt", "HEAD", "WORKTREE");
  EXPECT_EQ(gone["right"]["lines"], core::Json::array());
  // With no lines left on the new side, the start before the gap is 0: both old lines go, as o 1,
  // c 2, n 0, s 0.
  EXPECT_EQ(gone["hunks"], core::Json::parse(R"([{"c":2,"n":0,"o":1,"s":0}])"));

  // A file emptied on disk gives the same shape as a deleted one: no lines on the right and a hunk
  // with n 0 and s 0.
  const core::Json emptied = pair_json("empty.txt", "HEAD", "WORKTREE");
  EXPECT_EQ(emptied["right"]["lines"], core::Json::array());
  EXPECT_EQ(emptied["hunks"], core::Json::parse(R"([{"c":1,"n":0,"o":1,"s":0}])"));

  // Untracked: the point holds no such file, and all of it is added.
  const core::Json loose = pair_json("loose.txt", "HEAD", "WORKTREE");
  EXPECT_EQ(loose["left"]["lines"], core::Json::array());
  // The missing mark tells a file that does not exist at the point from one that exists but is
  // empty, as the lines are an empty array either way.
  EXPECT_EQ(loose["left"]["missing"], true);
  EXPECT_EQ(loose["right"]["lines"], core::Json({"l1", "l2"}));
  EXPECT_EQ(loose["hunks"], core::Json::parse(R"([{"c":0,"n":1,"o":0,"s":2}])"));
}

TEST_F(FilePairDiff, AddedFileAndStartOnlyHeaders) {
  write_file(repo_ / "s.txt", "a\nb\nc\nd\n");
  const std::string first = commit_all(repo_, "first");
  write_file(repo_ / "s.txt", "a\nb\nC\nd\n");
  write_file(repo_ / "added.txt", "n1\nn2\n");
  const std::string second = commit_all(repo_, "second");

  // In its hunk headers git leaves out a count of 1, so without context this change reads "-3 +3".
  // The reply must still give c 1 and s 1, not 0.
  EXPECT_EQ(pair_json("s.txt", first, second)["hunks"],
            core::Json::parse(R"([{"c":1,"n":3,"o":3,"s":1}])"));
  // A file added between two commits gets the same hunk as an untracked file does against the work
  // tree.
  const core::Json added = pair_json("added.txt", first, second);
  EXPECT_EQ(added["left"]["lines"], core::Json::array());
  EXPECT_EQ(added["hunks"], core::Json::parse(R"([{"c":0,"n":1,"o":0,"s":2}])"));
}

TEST_F(FilePairDiff, SidesAreCutAtSixThousandLines) {
  write_file(repo_ / "exact.txt", numbered_lines(6000));
  write_file(repo_ / "over.txt", numbered_lines(6001));
  commit_all(repo_, "big");
  // Exactly 6000 lines is still within the limit, so nothing is cut and the mark stays false.
  const core::Json exact = pair_json("exact.txt", "HEAD", "WORKTREE");
  EXPECT_EQ(exact["truncated"], false);
  EXPECT_EQ(exact["left"]["lines"].size(), 6000u);
  EXPECT_EQ(exact["right"]["lines"].size(), 6000u);

  write_file(repo_ / "exact.txt", numbered_lines(6001));
  const core::Json grown = pair_json("exact.txt", "HEAD", "WORKTREE");
  EXPECT_EQ(grown["truncated"], true);
  EXPECT_EQ(grown["left"]["lines"].size(), 6000u);
  EXPECT_EQ(grown["right"]["lines"].size(), 6000u);
  // The start of the file is kept and the end dropped.
  EXPECT_EQ(grown["right"]["lines"].back(), "line 6000");
  EXPECT_EQ(grown["hunks"], core::Json::parse(R"([{"c":0,"n":6001,"o":6000,"s":1}])"));

  // Comparing a commit with itself gives no change, yet the mark is set, because it follows the
  // length of the sides and not the hunks.
  const core::Json over = pair_json("over.txt", "HEAD", "HEAD");
  EXPECT_EQ(over["truncated"], true);
  EXPECT_EQ(over["left"]["lines"].size(), 6000u);
}

TEST_F(FilePairDiff, ZeroByteInTheFirst8192BytesMakesTheWorkTreeFileBinary) {
  write_file(repo_ / "early.bin", "x");
  write_file(repo_ / "late.bin", "x");
  commit_all(repo_, "base");
  // The zero byte is the 8192nd, the last one looked at. In late.bin it is the 8193rd, just past
  // the limit, so that file stays text.
  write_file(repo_ / "early.bin", std::string(8191, 'a') + std::string(1, '\0') + "tail");
  write_file(repo_ / "late.bin", std::string(8192, 'a') + std::string(1, '\0') + "\xff\n");

  const Reply early = pair("early.bin", "HEAD", "WORKTREE");
  EXPECT_TRUE(early.ok()) << early.text;
  // A binary reply has no sides, hunks or truncated mark, so a reader must check for "binary"
  // before using them.
  EXPECT_EQ(early.text, R"({"binary":true,"file":"early.bin"})");

  const core::Json late = pair_json("late.bin", "HEAD", "WORKTREE");
  ASSERT_EQ(late["right"]["lines"].size(), 1u);
  // The zero byte is kept as it is, while the lone 0xff, which is not valid UTF-8, becomes the
  // replacement character U+FFFD (ef bf bd).
  EXPECT_EQ(late["right"]["lines"][0],
            std::string(8192, 'a') + std::string(1, '\0') + "\xef\xbf\xbd");
  // git looks at fewer bytes than that and diffs it as text too.
  EXPECT_EQ(late["hunks"], core::Json::parse(R"([{"c":1,"n":1,"o":1,"s":1}])"));
}

TEST_F(FilePairDiff, PathsOutsideTheWorkTreeAreNeverRead) {
  write_file(repo_ / "a.txt", "a\n");
  commit_all(repo_, "base");
  write_file(root_.path() / "secret.txt", "secret\n");
  std::filesystem::create_symlink(root_.path() / "secret.txt", repo_ / "link.txt");
  git(repo_, {"add", "link.txt"});
  git(repo_, {"commit", "-q", "-m", "link"});

  // git refuses paths outside the repository for its diff.
  for (const std::string& file : {std::string("../secret.txt"), (root_.path() / "secret.txt").string()}) {
    // The same file is asked for by a relative path that climbs out and by its absolute path; both
    // must be refused.
    const Reply reply = pair(file, "HEAD", "WORKTREE");
    EXPECT_FALSE(reply.ok()) << file;
    // Looks for just the fixed part of git's message, since the rest names paths that differ from
    // run to run.
    EXPECT_NE(reply.text.find("outside repository"), std::string::npos) << reply.text;
  }
  // A tracked link that leads outside is its text on both sides, its target never read.
  const core::Json link = pair_json("link.txt", "HEAD", "WORKTREE");
  EXPECT_EQ(link["left"]["lines"], core::Json({(root_.path() / "secret.txt").string()}));
  EXPECT_EQ(link["right"]["lines"], core::Json({(root_.path() / "secret.txt").string()}));
  EXPECT_EQ(link["hunks"], core::Json::array());
}

// A view shows what git holds for a path: a link's own text, never its target's lines.
TEST_F(FilePairDiff, ASymbolicLinkIsItsLinkTextOnEitherSide) {
  // At 7000 lines the target is over the 6000-line limit, so following the link would show up both
  // in the lines and in the truncated mark.
  write_file(repo_ / "big.txt", numbered_lines(7000));
  write_file(repo_ / "f.txt", "short\n");
  const std::string first = commit_all(repo_, "first");
  std::filesystem::remove(repo_ / "f.txt");
  std::filesystem::create_symlink("big.txt", repo_ / "f.txt");
  std::filesystem::create_symlink("big.txt", repo_ / "new-link.txt");

  for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
    // git treats a file turned into a link as a deletion and a creation, not as a changed line,
    // hence two hunks where a text edit would give one.
    const core::Json view = pair_json("f.txt", first, "WORKTREE", command);
    EXPECT_EQ(view["left"]["lines"], core::Json({"short"})) << command;
    EXPECT_EQ(view["right"]["lines"], core::Json({"big.txt"})) << command;
    EXPECT_EQ(view["truncated"], false) << command;
    // git's diff of the change: the file's line goes, the link's text comes.
    EXPECT_EQ(view["hunks"], core::Json::parse(R"([{"c":1,"n":0,"o":1,"s":0},{"c":0,"n":1,"o":0,"s":1}])"))
        << command;
  }
  EXPECT_EQ(pair_json("new-link.txt", first, "WORKTREE")["right"]["lines"], core::Json({"big.txt"}));
  // A new link shown as wholly new holds its text too.
  const core::Json untracked = invoke_json("backup_file_diff", {{"path", repo_.string()}, {"file", "new-link.txt"}});
  // backup_file_diff builds an untracked file's diff with a fixed heading in place of git's
  // headers, then one "add" line for each line of content.
  EXPECT_EQ(untracked["lines"], core::Json::parse(R"([{"s":"@@ 新文件（未跟踪） @@","t":"hunk"},{"s":"big.txt","t":"add"}])"));

  // Backed up, both points hold the link's text, and so do the sides between them.
  const std::string second = commit_all(repo_, "link");
  const core::Json stored = pair_json("f.txt", first, second);
  EXPECT_EQ(stored["right"]["lines"], core::Json({"big.txt"}));
  EXPECT_EQ(stored["hunks"].size(), 2u);
  const core::Json same = pair_json("f.txt", second, "WORKTREE");
  EXPECT_EQ(same["left"]["lines"], same["right"]["lines"]);
  EXPECT_EQ(same["hunks"], core::Json::array());
}

// A folder (a tree) or a submodule (a gitlink) at a point is no file there.
TEST_F(FilePairDiff, AFolderOrASubmoduleAtAPointIsNoFileThere) {
  write_file(repo_ / "todir", "a\nb\n");
  write_file(repo_ / "sub", "s1\ns2\n");
  write_file(repo_ / "pic.png", "png bytes");
  const std::string file = commit_all(repo_, "files");
  // A gitlink entry needs no more than a commit hash, so the first commit's own hash serves and no
  // second repository has to be made.
  const std::string gitlink_target = file;
  // The files have to go first, because a folder cannot be created under a name that a file still
  // holds.
  for (const char* name : {"todir", "sub", "pic.png"}) std::filesystem::remove(repo_ / name);
  write_file(repo_ / "todir" / "inner.txt", "inner\n");
  write_file(repo_ / "pic.png" / "inner.txt", "inner\n");
  git(repo_, {"add", "-A"});
  // This has to follow "add -A": there is no folder "sub" on disk, so a later "add -A" would stage
  // the gitlink as deleted.
  git(repo_, {"update-index", "--add", "--cacheinfo", "160000," + gitlink_target + ",sub"});
  git(repo_, {"commit", "-q", "-m", "folders"});
  const std::string folder = git_text(repo_, {"rev-parse", "HEAD"});

  const struct {
    const char* file;
    std::vector<std::string> lines;
  } cases[] = {{"todir", {"a", "b"}}, {"sub", {"s1", "s2"}}};
  for (const auto& c : cases) {
    const core::Json gone = pair_json(c.file, file, folder);
    EXPECT_EQ(gone["left"]["lines"], core::Json(c.lines)) << c.file;
    EXPECT_EQ(gone["right"]["lines"], core::Json::array()) << c.file;
    // Only the file's own deletion: nothing of the folder's files or of the submodule's commit.
    EXPECT_EQ(gone["hunks"], core::Json::parse(R"([{"c":2,"n":0,"o":1,"s":0}])")) << c.file;

    // The same pair the other way round: the file's two lines are wholly new, with o 0 and c 0.
    const core::Json back = pair_json(c.file, folder, file);
    EXPECT_EQ(back["left"]["lines"], core::Json::array()) << c.file;
    EXPECT_EQ(back["hunks"], core::Json::parse(R"([{"c":0,"n":1,"o":0,"s":2}])")) << c.file;

    const core::Json none = pair_json(c.file, folder, folder);
    EXPECT_EQ(none["left"]["lines"], core::Json::array()) << c.file;
    EXPECT_EQ(none["right"]["lines"], core::Json::array()) << c.file;
  }
  // The work tree holds the folder now: no side is a file.
  const core::Json on_disk = pair_json("todir", folder, "WORKTREE");
  EXPECT_EQ(on_disk["left"]["lines"], core::Json::array());
  EXPECT_EQ(on_disk["right"]["lines"], core::Json::array());
  EXPECT_EQ(on_disk["hunks"], core::Json::array());
  // An image whose name is a folder at a point is missing there.
  const core::Json image = pair_json("pic.png", file, folder, "backup_diff_payload");
  // The content is not a real PNG, and the left side still counts as a present image. On the
  // right, the missing mark comes with empty data.
  EXPECT_EQ(image["left"]["missing"], false);
  EXPECT_EQ(image["right"]["missing"], true);
  EXPECT_EQ(image["right"]["data"], "");
}

// Between two points a binary file is marked binary by git's own test, as against the disk.
TEST_F(FilePairDiff, ABinaryFileBetweenTwoPointsIsMarkedBinary) {
  // text.raw holds no zero byte; this attribute alone makes git treat it as binary.
  write_file(repo_ / ".gitattributes", "*.raw binary\n");
  // The length is passed explicitly because the string would otherwise end at the leading zero
  // byte and come out empty.
  write_file(repo_ / "data.bin", std::string("\0old\xff\n", 6));
  write_file(repo_ / "text.raw", "plain\n");
  write_file(repo_ / "became.bin", "text\n");
  const std::string first = commit_all(repo_, "first");
  write_file(repo_ / "data.bin", std::string("\0new\n", 5));
  write_file(repo_ / "text.raw", "plain too\n");
  // This file is text at the first commit and binary at the second, so one binary side is enough
  // to mark the whole comparison.
  write_file(repo_ / "became.bin", std::string("\0now binary", 11));
  const std::string second = commit_all(repo_, "second");

  for (const char* name : {"data.bin", "text.raw", "became.bin"}) {
    for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
      const Reply reply = invoke(command, pair_args(name, first, second));
      EXPECT_TRUE(reply.ok()) << reply.text;
      EXPECT_EQ(reply.text, std::string(R"({"binary":true,"file":")") + name + "\"}") << command;
    }
  }
  // A text file in the same range keeps its text comparison.
  write_file(repo_ / "t.txt", "1\n");
  const std::string third = commit_all(repo_, "text");
  EXPECT_EQ(pair_json("t.txt", second, third)["right"]["lines"], core::Json({"1"}));
}

// A link out of the workspace shows its own text; a file reached through a folder link out of
// it is not read, and the comparison says so.
TEST_F(FilePairDiff, ALinkOutOfTheWorkspaceShowsItsTextAndNothingBehindIt) {
  write_file(repo_ / "a.txt", "a\n");
  commit_all(repo_, "base");
  write_file(root_.path() / "outside" / "secret.txt", "secret\n");
  const std::string target = (root_.path() / "outside" / "secret.txt").string();
  std::filesystem::create_symlink(target, repo_ / "out.txt");
  // The two links test different things: out.txt is itself the file asked for, while outdir is a
  // folder on the way to it.
  std::filesystem::create_symlink(root_.path() / "outside", repo_ / "outdir");

  const core::Json link = pair_json("out.txt", "HEAD", "WORKTREE");
  EXPECT_EQ(link["left"]["lines"], core::Json::array());
  EXPECT_EQ(link["right"]["lines"], core::Json({target}));

  for (const char* command : {"backup_file_pair_diff", "backup_diff_payload"}) {
    const Reply behind = invoke(command, pair_args("outdir/secret.txt", "HEAD", "WORKTREE"));
    EXPECT_FALSE(behind.ok()) << behind.text;
    // The refusal names the path as it was asked for and not the place the link leads to.
    EXPECT_EQ(behind.text, "该文件经由指向工作区之外的链接，不予读取：outdir/secret.txt") << command;
  }
}

TEST_F(FilePairDiff, NonAsciiFileName) {
  // By default git prints such names quoted, with their bytes as octal escapes, so the name must
  // survive the trip through git as well as the blank inside it.
  write_file(repo_ / "目录" / "文件 一.txt", "旧\n");
  const std::string first = commit_all(repo_, "first");
  write_file(repo_ / "目录" / "文件 一.txt", "新\n");
  const core::Json view = pair_json("目录/文件 一.txt", first, "WORKTREE");
  EXPECT_EQ(view["file"], "目录/文件 一.txt");
  EXPECT_EQ(view["left"]["lines"], core::Json({"旧"}));
  EXPECT_EQ(view["right"]["lines"], core::Json({"新"}));
  EXPECT_EQ(view["hunks"].size(), 1u);
}

TEST_F(FilePairDiff, ReplyIsCompactSortedJsonWhateverTheTextHolds) {
  // The reply is written piece by piece for speed; it must stay the compact form with sorted
  // keys that every reply has, with quotes, escapes and broken UTF-8 handled on both sides.
  const std::string name = "q\"uote\\d 名.txt";
  write_file(repo_ / name, "say \"hi\"\tC:\\dir\n\x01\x7f\n中 \xff\n");
  const std::string first = commit_all(repo_, "first");
  // The bytes e4 b8 are the first two of a three-byte character. The cut sequence must become one
  // replacement character, not one for each byte.
  write_file(repo_ / name, "say \"hi\"\tC:\\dir\n\xe4\xb8 cut\n");
  // The list is built before the first pass, so the second commit already exists when "WORKTREE"
  // is compared. Disk and commit hold the same content, which is why one set of expectations fits
  // both passes.
  for (const std::string& to : {std::string("WORKTREE"), commit_all(repo_, "second")}) {
    const Reply reply = pair(name, first, to);
    ASSERT_TRUE(reply.ok()) << reply.text;
    const core::Json view = core::Json::parse(reply.text);
    // Parsing and writing the reply again gives the standard form, so a stray blank, a key out of
    // order or a different escape breaks the equality.
    EXPECT_EQ(reply.text, core::to_json_text(view));
    EXPECT_EQ(view["file"], name);
    EXPECT_EQ(view["left"]["lines"], core::Json({"say \"hi\"\tC:\\dir", "\x01\x7f", "中 \xef\xbf\xbd"}));
    EXPECT_EQ(view["right"]["lines"], core::Json({"say \"hi\"\tC:\\dir", "\xef\xbf\xbd cut"}));
    EXPECT_EQ(view["hunks"], core::Json::parse(R"([{"c":2,"n":2,"o":2,"s":1}])"));
  }
}

TEST_F(FilePairDiff, Failures) {
  write_file(repo_ / "a.txt", "a\n");
  commit_all(repo_, "base");
  const std::string missing = (root_.path() / "missing").string();
  // The repository has one commit, so HEAD~1 names nothing, yet the error is the command's own and
  // not git's: the form of the revision is refused first, as with "-p", which git could read as an
  // option. git's message for " WORKTREE" quotes the word without its blank, so blanks are trimmed
  // after the check for the work tree. As "from", even the exact word is taken for a revision.
  const struct {
    const char* command;
    std::string path;
    std::string from;
    std::string to;
    std::string error;
  } cases[] = {
      {"backup_file_pair_diff", missing, "HEAD", "WORKTREE", "目录不存在：" + missing},
      {"backup_diff_payload", missing, "HEAD", "WORKTREE", "目录不存在：" + missing},
      {"backup_file_pair_diff", root_.str(), "HEAD", "WORKTREE", "此目录还没有开启代码备份"},
      {"backup_diff_payload", root_.str(), "HEAD", "WORKTREE", "此目录还没有开启代码备份"},
      {"backup_file_pair_diff", repo_.string(), "HEAD~1", "WORKTREE", "无效的提交号"},
      {"backup_diff_payload", repo_.string(), "HEAD~1", "WORKTREE", "无效的提交号"},
      {"backup_file_pair_diff", repo_.string(), "HEAD", "HEAD~1", "无效的提交号"},
      {"backup_diff_payload", repo_.string(), "HEAD", "-p", "无效的提交号"},
      // Only the exact word is the work tree; with a blank it is a revision git does not know.
      {"backup_file_pair_diff", repo_.string(), "HEAD", " WORKTREE",
       "fatal: bad revision 'WORKTREE'"},
      {"backup_diff_payload", repo_.string(), "WORKTREE", "WORKTREE",
       "fatal: bad revision 'WORKTREE'"},
  };
  for (const auto& c : cases) {
    // The arguments are written out here because pair_args would put repo_ in place of each case's
    // own folder.
    const Reply reply = invoke(c.command, {{"path", c.path}, {"file", "a.txt"}, {"from", c.from},
                                           {"to", c.to}});
    EXPECT_FALSE(reply.ok()) << c.command << " " << c.path << " " << c.from << " " << c.to;
    EXPECT_EQ(reply.text, c.error) << c.command << " " << c.from << " " << c.to;
  }
}

TEST_F(FilePairDiff, DiffPayloadGivesTheTextComparisonForOtherFiles) {
  write_file(repo_ / "a.txt", "a\n");
  commit_all(repo_, "base");
  write_file(repo_ / "a.txt", "b\n");
  // Comparing whole replies also covers the labels: the blanks around HEAD must leave no trace in
  // the result.
  EXPECT_EQ(pair_json("a.txt", " HEAD ", "WORKTREE", "backup_diff_payload"),
            pair_json("a.txt", "HEAD", "WORKTREE", "backup_file_pair_diff"));
}

}  // namespace
