#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

// Every name that a list gives (the pending list, a range's files, a commit's files) is the
// file's whole name as git holds it, and opens and commits as that file: names with blanks,
// quotes or backslashes, blanks of other scripts at either end, arrows and braces inside, a name
// that is another one's quoted form, and a rename given as its two paths.

namespace {
using namespace test_support;

// One file of the table: its name at the backup point and in the work tree (the same but for a
// rename).
struct NamedFile {
  std::string committed;
  std::string work_tree;
  bool renamed() const { return committed != work_tree; }
};

const NamedFile kNames[] = {
    {"n1 blank.txt", "n1 blank.txt"},
    {"n2 \"quote\".txt", "n2 \"quote\".txt"},
    {"n3\\back\\slash.txt", "n3\\back\\slash.txt"},
    {"n4 中文 名.txt", "n4 中文 名.txt"},
    {"n5-old.txt", "n5-new.txt"},
    {"n6 old one.txt", "n6 new one.txt"},
    {"\u3000memo.txt", "\u3000memo.txt"},        // the ideographic blank first
    {"memo.txt\u00a0", "memo.txt\u00a0"},        // a no-break blank last
    {" lead.txt", " lead.txt"},
    {"trail.txt ", "trail.txt "},
    {"x → y.txt", "x → y.txt"},
    {"p -> q.txt", "p -> q.txt"},
    {"x => y.txt", "x => y.txt"},
    {"{a => b}.txt", "{a => b}.txt"},
    {"a b.txt", "a b.txt"},
    {"\"a b.txt\"", "\"a b.txt\""},                // the quoted form of the one before
    {"ren.txt", "\u3000ren.txt"},                 // renamed to a name with a blank first
    {"r one.txt", "r → one.txt"},                  // renamed to a name with an arrow
};

// Files that stay as they are: what a cut, split or guessed name would open instead.
const char* const kDecoys[] = {"memo.txt", "lead.txt", "trail.txt", "x", "y.txt", "p", "q.txt", "one.txt"};

const std::string kCommitted = "k1\nk2\nk3\nold\n";
const std::string kWorkTree = "k1\nk2\nk3\nnew\n";
const core::Json kCommittedLines = {"k1", "k2", "k3", "old"};
const core::Json kWorkTreeLines = {"k1", "k2", "k3", "new"};

class ListedNames : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    for (const char* decoy : kDecoys) write_file(repo_ / decoy, "decoy\n");
    for (const auto& name : kNames) write_file(repo_ / name.committed, kCommitted);
    base_ = commit_all(repo_, "base");
    for (const auto& name : kNames) {
      if (name.renamed()) git(repo_, {"mv", name.committed, name.work_tree});
      write_file(repo_ / name.work_tree, kWorkTree);
    }
  }

  // The one entry of a list for the name: its "file" is the whole work-tree name, and a rename
  // gives its old name as "oldFile".
  static core::Json listed(const core::Json& entries, const NamedFile& name) {
    core::Json found;
    for (const auto& entry : entries) {
      if (entry["file"] != name.work_tree) continue;
      EXPECT_TRUE(found.is_null()) << "two entries for " << name.work_tree;
      found = entry;
    }
    EXPECT_FALSE(found.is_null()) << "no entry for \"" << name.work_tree << "\" in " << entries.dump();
    if (found.is_null()) return found;
    if (name.renamed()) {
      EXPECT_EQ(found.value("oldFile", core::Json()), name.committed) << found;
    } else {
      EXPECT_FALSE(found.contains("oldFile")) << found;
    }
    return found;
  }

  // The name's arguments as a page sends them back: the paths it was given.
  core::Json named(const core::Json& entry, core::Json more) const {
    more["path"] = repo_.string();
    more["file"] = entry.value("file", "");
    if (entry.contains("oldFile")) more["oldFile"] = entry["oldFile"];
    return more;
  }

  core::Json pair(const char* command, const core::Json& entry, const std::string& from, const std::string& to) {
    return invoke_json(command, named(entry, {{"from", from}, {"to", to}}));
  }

  // The one "del" and the one "add" entry of a unified diff's lines.
  static void expect_old_to_new(const core::Json& lines, const std::string& what) {
    core::Json changed = core::Json::array();
    for (const auto& line : lines) {
      if (line["t"] == "del" || line["t"] == "add") changed.push_back(line);
    }
    EXPECT_EQ(changed, core::Json::parse(R"([{"s":"old","t":"del"},{"s":"new","t":"add"}])")) << what;
  }

  void expect_pair_sides(const core::Json& view, const std::string& what) {
    EXPECT_EQ(view["left"]["lines"], kCommittedLines) << what;
    EXPECT_EQ(view["right"]["lines"], kWorkTreeLines) << what;
    EXPECT_EQ(view["hunks"], core::Json::parse(R"([{"c":1,"n":4,"o":4,"s":1}])")) << what;
  }

  std::string base_;
};

TEST_F(ListedNames, EveryPendingEntryOpensAsItsFileInEveryComparison) {
  const core::Json pending = invoke_json("backup_pending", {{"path", repo_.string()}})["files"];
  EXPECT_EQ(pending.size(), std::size(kNames)) << pending.dump();
  for (const auto& name : kNames) {
    const core::Json entry = listed(pending, name);
    const std::string what = "\"" + name.work_tree + "\" listed as " + entry.dump();
    for (const char* command : {"backup_diff_payload", "backup_file_pair_diff"}) {
      const core::Json view = pair(command, entry, "HEAD", "WORKTREE");
      expect_pair_sides(view, what + " in " + command);
      EXPECT_EQ(view["file"], name.work_tree) << what;
    }
    const core::Json diff = invoke_json("backup_file_diff", named(entry, {}));
    expect_old_to_new(diff["lines"], what + " in backup_file_diff");
    EXPECT_EQ(diff["untracked"], false) << what;
    const core::Json range =
        invoke_json("backup_range_file_diff", named(entry, {{"from", "HEAD"}, {"to", "WORKTREE"}}));
    expect_old_to_new(range["lines"], what + " in backup_range_file_diff");
  }
}

TEST_F(ListedNames, EveryPendingEntryCommitsAsItsFile) {
  const core::Json pending = invoke_json("backup_pending", {{"path", repo_.string()}})["files"];
  core::Json ticked = core::Json::array();
  for (const auto& entry : pending) ticked.push_back(entry["file"]);
  const core::Json result = invoke_json(
      "backup_commit_selected", {{"path", repo_.string()}, {"files", ticked}, {"message", "all"}, {"push", false}});
  EXPECT_EQ(result["committed"], true) << result.dump();
  // The count is of the paths the commit holds: a rename's two.
  std::size_t paths = 0;
  for (const auto& name : kNames) paths += name.renamed() ? 2 : 1;
  EXPECT_EQ(result["files"], paths) << result.dump();
  EXPECT_EQ(invoke_json("backup_pending", {{"path", repo_.string()}})["count"], 0);
}

TEST_F(ListedNames, EveryRangeAndCommitEntryOpensAsItsFile) {
  const core::Json range_files = invoke_json(
      "backup_range_files", {{"path", repo_.string()}, {"from", "HEAD"}, {"to", "WORKTREE"}})["files"];
  for (const auto& name : kNames) {
    const core::Json entry = listed(range_files, name);
    const std::string what = "\"" + name.work_tree + "\" listed as " + entry.dump();
    const core::Json range =
        invoke_json("backup_range_file_diff", named(entry, {{"from", "HEAD"}, {"to", "WORKTREE"}}));
    expect_old_to_new(range["lines"], what);
    expect_pair_sides(pair("backup_diff_payload", entry, "HEAD", "WORKTREE"), what);
  }

  // Between two backup points, with the names and counts of the later point's file list.
  const std::string later = commit_all(repo_, "later");
  const core::Json commit_files = invoke_json("backup_commit_files", {{"path", repo_.string()}, {"hash", later}});
  EXPECT_EQ(commit_files.size(), std::size(kNames)) << commit_files.dump();
  for (const auto& name : kNames) {
    const core::Json entry = listed(commit_files, name);
    const std::string what = "\"" + name.work_tree + "\" listed as " + entry.dump();
    EXPECT_EQ(entry["ins"], 1) << what;
    EXPECT_EQ(entry["del"], 1) << what;
    expect_pair_sides(pair("backup_file_pair_diff", entry, base_, later), what);
    const core::Json range = invoke_json("backup_range_file_diff", named(entry, {{"from", base_}, {"to", later}}));
    expect_old_to_new(range["lines"], what);
  }
}

TEST_F(ListedNames, AnImageListedWithABlankShowsBothVersions) {
  write_file(repo_ / "pic one.png", "old image");
  commit_all(repo_, "image");
  write_file(repo_ / "pic one.png", "new image");
  const core::Json pending = invoke_json("backup_pending", {{"path", repo_.string()}})["files"];
  const std::string file = "pic one.png";
  const core::Json view = pair("backup_diff_payload", listed(pending, {file, file}), "HEAD", "WORKTREE");
  EXPECT_EQ(view["kind"], "image") << view.dump();
  EXPECT_EQ(view["left"]["data"], "data:image/png;base64,b2xkIGltYWdl");
  EXPECT_EQ(view["right"]["data"], "data:image/png;base64,bmV3IGltYWdl");
  EXPECT_EQ(view["file"], file);
}

}  // namespace

namespace {
using namespace test_support;

// A workspace that is a subfolder of a repository: the lists name files from the repository's
// top, and every command that takes a name back reads it from there.
class SubfolderWorkspace : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    workspace_ = repo_ / "sub";
    write_file(repo_ / "a.txt", "top's own\n");
    write_file(workspace_ / "a.txt", "old\n");
    write_file(workspace_ / "d.txt", "gone\n");
    commit_all(repo_, "base");
    write_file(workspace_ / "a.txt", "new\n");
    std::filesystem::remove(workspace_ / "d.txt");
    write_file(workspace_ / "n.txt", "added\n");
  }

  core::Json args(core::Json more) const {
    more["path"] = workspace_.string();
    return more;
  }

  std::filesystem::path workspace_;
};

TEST_F(SubfolderWorkspace, EveryListedFileOpensAndCommitsAsItself) {
  const core::Json pending = invoke_json("backup_pending", args({}));
  EXPECT_EQ(pending, core::Json::parse(R"({"count":3,"files":[
      {"code":"M","file":"sub/a.txt"},{"code":"D","file":"sub/d.txt"},{"code":"??","file":"sub/n.txt"}]})"));

  const struct {
    std::string file;
    core::Json left, right;
    core::Json changed;  // the diff's added and removed lines
    bool untracked;
  } cases[] = {
      {"sub/a.txt", {"old"}, {"new"}, core::Json::parse(R"([{"s":"old","t":"del"},{"s":"new","t":"add"}])"), false},
      {"sub/d.txt", {"gone"}, core::Json::array(), core::Json::parse(R"([{"s":"gone","t":"del"}])"), false},
      {"sub/n.txt", core::Json::array(), {"added"}, core::Json::parse(R"([{"s":"added","t":"add"}])"), true},
  };
  for (const auto& c : cases) {
    for (const char* command : {"backup_diff_payload", "backup_file_pair_diff"}) {
      const core::Json view = invoke_json(command, args({{"file", c.file}, {"from", "HEAD"}, {"to", "WORKTREE"}}));
      EXPECT_EQ(view["left"]["lines"], c.left) << c.file << " in " << command;
      EXPECT_EQ(view["right"]["lines"], c.right) << c.file << " in " << command;
    }
    const core::Json diff = invoke_json("backup_file_diff", args({{"file", c.file}}));
    core::Json changed = core::Json::array();
    for (const auto& line : diff["lines"]) {
      if (line["t"] == "del" || line["t"] == "add") changed.push_back(line);
    }
    EXPECT_EQ(changed, c.changed) << c.file;
    EXPECT_EQ(diff["untracked"], c.untracked) << c.file;
  }

  // Each listed file can be committed alone; the others stay pending.
  std::size_t left = 3;
  for (const auto& c : cases) {
    const core::Json result = invoke_json(
        "backup_commit_selected", args({{"files", {c.file}}, {"message", "one file"}, {"push", false}}));
    EXPECT_EQ(result["committed"], true) << c.file << ": " << result.dump();
    EXPECT_EQ(result["files"], 1) << c.file;
    EXPECT_EQ(git_text(repo_, {"show", "--name-only", "--pretty=format:", "HEAD"}), c.file);
    EXPECT_EQ(invoke_json("backup_pending", args({}))["count"], --left);
  }
}

// Settings of the user's that change the form of git's output change no name and no view: the
// range's names stay those from the repository's top, an untracked file stays untracked, and
// the headers keep git's "a/" and "b/".
TEST_F(SubfolderWorkspace, TheUsersSettingsChangeNoNameAndNoView) {
  for (const auto& [name, value] : {std::pair{"diff.relative", "true"}, {"status.showUntrackedFiles", "no"},
                                    {"diff.noprefix", "true"}, {"diff.mnemonicPrefix", "true"}}) {
    git(repo_, {"config", name, value});
  }
  EXPECT_EQ(invoke_json("backup_range_files", args({{"from", "HEAD"}, {"to", "WORKTREE"}})), core::Json::parse(R"({"files":[
      {"file":"sub/a.txt","status":"M"},{"file":"sub/d.txt","status":"D"},{"file":"sub/n.txt","status":"A"}],"worktree":true})"));
  const core::Json untracked = invoke_json("backup_file_diff", args({{"file", "sub/n.txt"}}));
  EXPECT_EQ(untracked["untracked"], true);
  EXPECT_EQ(untracked["lines"].back(), core::Json({{"s", "added"}, {"t", "add"}}));
  const core::Json diff = invoke_json("backup_file_diff", args({{"file", "sub/a.txt"}}));
  EXPECT_EQ(diff["lines"][0], core::Json({{"s", "diff --git a/sub/a.txt b/sub/a.txt"}, {"t", "meta"}}));
  const core::Json pair = invoke_json("backup_file_pair_diff", args({{"file", "sub/a.txt"}, {"from", "HEAD"}, {"to", "WORKTREE"}}));
  EXPECT_EQ(pair["hunks"], core::Json::parse(R"([{"c":1,"n":1,"o":1,"s":1}])"));
}

}  // namespace
