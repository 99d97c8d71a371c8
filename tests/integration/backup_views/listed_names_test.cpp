#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

// Every name that a list gives (the pending list, a range's files, a commit's files) opens as
// that file in every comparison: git quotes names with a blank, a quote or a backslash in its
// lists, and writes a rename as its two names.

namespace {
using namespace test_support;

// One file of the table: its name at the backup point and in the work tree (the same but for a
// rename), and a marker that finds its entry in a list whatever git's quoting made of the name.
struct NamedFile {
  const char* marker;
  std::string committed;
  std::string work_tree;
};

const NamedFile kNames[] = {
    {"n1", "n1 blank.txt", "n1 blank.txt"},
    {"n2", "n2 \"quote\".txt", "n2 \"quote\".txt"},
    {"n3", "n3\\back\\slash.txt", "n3\\back\\slash.txt"},
    {"n4", "n4 中文 名.txt", "n4 中文 名.txt"},
    {"n5", "n5-old.txt", "n5-new.txt"},
    {"n6", "n6 old one.txt", "n6 new one.txt"},
};

const std::string kCommitted = "k1\nk2\nk3\nold\n";
const std::string kWorkTree = "k1\nk2\nk3\nnew\n";
const core::Json kCommittedLines = {"k1", "k2", "k3", "old"};
const core::Json kWorkTreeLines = {"k1", "k2", "k3", "new"};

class ListedNames : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    for (const auto& name : kNames) write_file(repo_ / name.committed, kCommitted);
    base_ = commit_all(repo_, "base");
    for (const auto& name : kNames) {
      if (name.committed != name.work_tree) git(repo_, {"mv", name.committed, name.work_tree});
      write_file(repo_ / name.work_tree, kWorkTree);
    }
  }

  // The "file" text of the one entry of a list that holds the marker.
  static std::string listed(const core::Json& entries, const std::string& marker) {
    std::string found;
    for (const auto& entry : entries) {
      const std::string file = entry["file"];
      if (file.find(marker) == std::string::npos) continue;
      EXPECT_TRUE(found.empty()) << "two entries for " << marker;
      found = file;
    }
    EXPECT_FALSE(found.empty()) << "no entry for " << marker << " in " << entries.dump();
    return found;
  }

  core::Json pair(const char* command, const std::string& file, const std::string& from, const std::string& to) {
    return invoke_json(command, {{"path", repo_.string()}, {"file", file}, {"from", from}, {"to", to}});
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
  for (const auto& name : kNames) {
    const std::string file = listed(pending, name.marker);
    const std::string what = name.marker + std::string(" listed as ") + file;
    for (const char* command : {"backup_diff_payload", "backup_file_pair_diff"}) {
      const core::Json view = pair(command, file, "HEAD", "WORKTREE");
      expect_pair_sides(view, what + " in " + command);
      EXPECT_EQ(view["file"], file) << what;
    }
    const core::Json diff = invoke_json("backup_file_diff", {{"path", repo_.string()}, {"file", file}});
    expect_old_to_new(diff["lines"], what + " in backup_file_diff");
    EXPECT_EQ(diff["untracked"], false) << what;
    const core::Json range = invoke_json(
        "backup_range_file_diff", {{"path", repo_.string()}, {"from", "HEAD"}, {"to", "WORKTREE"}, {"file", file}});
    expect_old_to_new(range["lines"], what + " in backup_range_file_diff");
  }
}

TEST_F(ListedNames, EveryRangeAndCommitEntryOpensAsItsFile) {
  const core::Json range_files = invoke_json(
      "backup_range_files", {{"path", repo_.string()}, {"from", "HEAD"}, {"to", "WORKTREE"}})["files"];
  for (const auto& name : kNames) {
    const std::string file = listed(range_files, name.marker);
    const std::string what = name.marker + std::string(" listed as ") + file;
    const core::Json range = invoke_json(
        "backup_range_file_diff", {{"path", repo_.string()}, {"from", "HEAD"}, {"to", "WORKTREE"}, {"file", file}});
    expect_old_to_new(range["lines"], what);
    expect_pair_sides(pair("backup_diff_payload", file, "HEAD", "WORKTREE"), what);
  }

  // Between two backup points, with the names of the later point's file list.
  const std::string later = commit_all(repo_, "later");
  const core::Json commit_files = invoke_json("backup_commit_files", {{"path", repo_.string()}, {"hash", later}});
  for (const auto& name : kNames) {
    const std::string file = listed(commit_files, name.marker);
    const std::string what = name.marker + std::string(" listed as ") + file;
    expect_pair_sides(pair("backup_file_pair_diff", file, base_, later), what);
    const core::Json range = invoke_json(
        "backup_range_file_diff", {{"path", repo_.string()}, {"from", base_}, {"to", later}, {"file", file}});
    expect_old_to_new(range["lines"], what);
  }
}

TEST_F(ListedNames, AnImageListedByItsQuotedNameShowsBothVersions) {
  write_file(repo_ / "pic one.png", "old image");
  commit_all(repo_, "image");
  write_file(repo_ / "pic one.png", "new image");
  const core::Json pending = invoke_json("backup_pending", {{"path", repo_.string()}})["files"];
  const std::string file = listed(pending, "pic");
  const core::Json view = pair("backup_diff_payload", file, "HEAD", "WORKTREE");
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

}  // namespace
