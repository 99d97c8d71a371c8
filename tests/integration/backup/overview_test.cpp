/*
 * Checks backup_overview, which joins the workspace index with the state of each folder on disk,
 * and open_folder, which hands a folder to the desktop's opener. The overview tests write an
 * index, invoke the command and compare the JSON, with git present and without it. The opener
 * tests put a script named xdg-open into a folder that serves as the whole PATH of the call, so no
 * desktop is needed and each way of failing can be staged.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/test_support.h"

namespace {
namespace fs = std::filesystem;
using namespace test_support;

class Overview : public testing::Test {
 protected:
  void SetUp() override { isolate_environment(root_); }
  // Replaces the whole workspace index with the text as given, which lets a test store broken JSON
  // as well.
  void write_index(const std::string& text) {
    write_file(kel_home() / "storages" / "workspace.json", text);
  }
  TempDir root_;
};

TEST_F(Overview, ReportsEveryKindOfWorkspaceFolder) {
  const fs::path with_commits = root_ / "工作区 一";
  init_repo(with_commits);
  write_file(with_commits / "a.txt", "a\n");
  commit_all(with_commits, "first");
  // Left uncommitted, so this workspace has exactly one pending entry.
  write_file(with_commits / "b.txt", "b\n");
  const fs::path unborn = root_ / "unborn";
  init_repo(unborn);
  write_file(unborn / "x.txt", "x\n");
  write_file(unborn / "y.txt", "y\n");
  const fs::path plain = root_ / "plain";
  fs::create_directories(plain);
  write_file(root_ / "a-file", "not a folder");

  // w3 has no title and w4 no updatedAt; the reply must give both as empty strings rather than
  // leave the keys out.
  write_index(core::to_json_text(core::Json{
      {"tables",
       {{"workspaces",
         {{"w1", {{"path", with_commits.string()}, {"title", "仓库"}, {"updatedAt", "2024-03"}}},
          {"w2", {{"path", unborn.string()}, {"title", "Unborn"}, {"updatedAt", "2024-02"}}},
          {"w3", {{"path", plain.string()}, {"updatedAt", "2024-04"}}},
          {"w4", {{"path", (root_ / "missing").string()}, {"title", "Gone"}}},
          {"w5", {{"path", (root_ / "a-file").string()}, {"title", "File"}, {"updatedAt", "2024-01"}}}}}}}}));

  const auto overview = invoke_json("backup_overview", core::Json::object());
  ASSERT_TRUE(overview.is_object());
  EXPECT_EQ(overview["gitOk"], true);
  EXPECT_TRUE(overview["gitVersion"].get<std::string>().starts_with("git version ")) << overview;
  // The commit's time differs from run to run, so the expected value is read back from the
  // repository: the author date in strict ISO 8601 form.
  const std::string last = git_text(with_commits, {"log", "-1", "--pretty=%aI"});
  // The newest updatedAt comes first and the missing one last, so the index order w1 to w5 becomes
  // w3, w1, w2, w5, w4. The repository without a commit reports no branch but still counts its 2
  // files, and a path that leads to a plain file counts as not existing.
  const core::Json expected = {
      {{"branch", ""}, {"exists", true}, {"isRepo", false}, {"lastCommit", ""}, {"path", plain.string()},
       {"pending", 0}, {"title", ""}, {"updatedAt", "2024-04"}},
      {{"branch", "main"}, {"exists", true}, {"isRepo", true}, {"lastCommit", last},
       {"path", with_commits.string()}, {"pending", 1}, {"title", "仓库"}, {"updatedAt", "2024-03"}},
      {{"branch", ""}, {"exists", true}, {"isRepo", true}, {"lastCommit", ""}, {"path", unborn.string()},
       {"pending", 2}, {"title", "Unborn"}, {"updatedAt", "2024-02"}},
      {{"branch", ""}, {"exists", false}, {"isRepo", false}, {"lastCommit", ""},
       {"path", (root_ / "a-file").string()}, {"pending", 0}, {"title", "File"}, {"updatedAt", "2024-01"}},
      {{"branch", ""}, {"exists", false}, {"isRepo", false}, {"lastCommit", ""},
       {"path", (root_ / "missing").string()}, {"pending", 0}, {"title", "Gone"}, {"updatedAt", ""}},
  };
  EXPECT_EQ(overview["workspaces"], expected);
}

TEST_F(Overview, MissingOrBrokenIndexGivesNoWorkspaces) {
  for (const char* text : {"", "{not json", R"({"tables":{"workspaces":[]}})"}) {
    // For the empty text no index is written. That case has to run first, because the later ones
    // leave a file behind.
    if (*text != '\0') write_index(text);
    const auto overview = invoke_json("backup_overview", core::Json::object());
    EXPECT_EQ(overview["workspaces"], core::Json::array()) << text;
  }
}

// Whether the folder exists is still answered, but everything that needs git falls back to its
// default: isRepo is false even for this repository with a commit. The reply is still a success
// and gains gitAdvice, a key that the tests with git do not expect.
TEST_F(Overview, WithoutGitEveryWorkspaceKeepsItsDefaults) {
  const fs::path repo = root_ / "repo";
  init_repo(repo);
  write_file(repo / "a.txt", "a\n");
  commit_all(repo, "first");
  write_index(core::to_json_text(
      core::Json{{"tables", {{"workspaces", {{"w", {{"path", repo.string()}, {"title", "T"}}}}}}}}));
  const auto reply = invoke("backup_overview", core::Json::object(),
                            {{"PATH", path_without_git(root_).string()}});
  ASSERT_EQ(reply.kind, Reply::Kind::Text) << reply.text;
  EXPECT_EQ(reply.text, core::to_json_text(core::Json{
                            {"gitAdvice", "请用发行版的软件包安装 git（如 sudo apt install git）后重启本应用。"},
                            {"gitOk", false},
                            {"gitVersion", ""},
                            {"workspaces",
                             {{{"branch", ""}, {"exists", true}, {"isRepo", false}, {"lastCommit", ""},
                               {"path", repo.string()}, {"pending", 0}, {"title", "T"}, {"updatedAt", ""}}}}}));
}

TEST_F(Overview, OpenFolderRefusesWhatIsNoFolder) {
  write_file(root_ / "file.txt", "x");
  for (const fs::path& path : {root_ / "missing", root_ / "file.txt"}) {
    const auto reply = invoke("open_folder", {{"path", path.string()}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.text, "目录不存在：" + path.string());
  }
  // A value of the wrong type is refused with the argument error, not with the message about a
  // missing folder.
  const auto wrong_type = invoke("open_folder", {{"path", 5}});
  EXPECT_EQ(wrong_type.kind, Reply::Kind::Error);
  EXPECT_TRUE(wrong_type.text.starts_with("invalid args `path` for command `open_folder`")) << wrong_type.text;
}

TEST_F(Overview, OpenFolderHandsTheFolderToTheDesktopOpener) {
  // A stand-in for the desktop's opener that writes down its arguments.
  const fs::path bin = path_without_git(root_);
  const fs::path record = root_ / "opened.txt";
  // The script writes to a ".part" file and then renames it, so the record appears only once it is
  // complete. The waiting loop below tests for existence alone and would otherwise be able to read
  // half a line.
  write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record.string() + ".part && mv " +
                                   record.string() + ".part " + record.string() + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // The script runs with bin as its whole search path, so the programs it calls must be found
  // there. An error from linking is ignored here.
  for (const char* program : {"printf", "mv"}) {
    std::error_code ignored;
    fs::create_symlink(fs::path("/usr/bin") / program, bin / program, ignored);
    if (!fs::exists(bin / program)) fs::create_symlink(fs::path("/bin") / program, bin / program, ignored);
  }
  const fs::path folder = root_ / "工作 区";
  fs::create_directories(folder);
  const auto reply = invoke("open_folder", {{"path", folder.string()}}, {{"PATH", bin.string()}});
  EXPECT_EQ(reply.kind, Reply::Kind::Nothing) << reply.text;
  // The reply does not prove that the opener has finished, so the test polls for the record: at
  // most 100 times 50 ms, about 5 seconds.
  for (int i = 0; i < 100 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The script prints one line for each argument. A path split at its blank would give two lines,
  // so this also shows that the folder arrives as a single argument.
  EXPECT_EQ(read_file(record), folder.string() + "\n");
}

TEST_F(Overview, OpenFolderReportsAnOpenerThatFailsInItsOwnWords) {
  // The desktop's opener as it fails on a machine without a handler for folders (exit 3 with its
  // message), silently, by a signal, or not there at all.
  const fs::path bin = path_without_git(root_);
  const fs::path folder = root_ / "工作 区";
  fs::create_directories(folder);
  // The cases show which cause is named: the opener's own message on stderr if it wrote one, else
  // its exit code or the signal that ended it, and the system's error when it could not be
  // started. The scripts use only what the shell has built in, so bin needs no further links.
  const struct {
    std::string script;  // empty: no opener on the search path
    std::string text;
  } cases[] = {
      {"echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
       "无法打开文件夹：xdg-open: no method available for opening '" + folder.string() + "'"},
      {"exit 4\n", "无法打开文件夹：xdg-open 以退出码 4 结束"},
      {"kill -9 $$\n", "无法打开文件夹：xdg-open 被信号 9 结束"},
      {"", "无法打开文件夹：No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Clears the script of the case before; the last case depends on finding no opener at all.
    fs::remove(bin / "xdg-open");
    if (!c.script.empty()) {
      write_file(bin / "xdg-open", "#!/bin/sh\n" + c.script);
      fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    }
    const auto reply = invoke("open_folder", {{"path", folder.string()}}, {{"PATH", bin.string()}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error);
    EXPECT_EQ(reply.text, c.text);
  }
}

}  // namespace
