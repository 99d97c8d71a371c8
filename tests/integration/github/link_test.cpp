// Repository creation and linking against the double: the creation request, "origin", the first
// push and the links map.

#include <gtest/gtest.h>

#include "integration/github/github_world.h"

namespace {
namespace fs = std::filesystem;
using namespace github_test;
using test_support::git_text;
using test_support::invoke;
using test_support::invoke_json;
using test_support::Reply;

// The helpers look at the outcome in places the command's reply cannot colour: the workspace's own
// remote, the double's repository and the recorded request.
class Link : public GithubWorld {
 protected:
  // The last argument lets git fail, so a workspace without the remote gives an empty string.
  // Otherwise git's line break is kept, which is why the expected addresses end in one.
  std::string origin(const fs::path& folder) {
    return test_support::git(folder, {"remote", "get-url", "origin"}, true).out;
  }
  // Naming the git directory lets this run from the test's root against the double's bare
  // repository; the result is compared with the workspace's HEAD.
  std::string pushed_head(const std::string& full_name, const std::string& branch = "main") {
    return git_text(root_.path(), {"--git-dir", bare(full_name).string(), "rev-parse", branch});
  }
  // Takes the first POST to this path in the whole test and throws when there was none. The record
  // holds the body as a string, so it is parsed a second time.
  core::Json created_body(const std::string& path) {
    return core::Json::parse(requests_to("POST", path).at(0)["body"].get<std::string>());
  }
};

// The outer blanks go, the inner blank becomes a dash, and so do the blank and the bracket before
// "beta", hence two dashes there. The closing bracket leaves nothing at the end of the name.
TEST_F(Link, CreateRepoMakesAPrivateRepositoryLinksAndPushesIt) {
  sign_in();
  const auto ws = workspace("proj");
  const auto reply = invoke_json("backup_github_create_repo", {{"path", ws.string()}, {"repoName", "  My Project (beta) "}});
  EXPECT_EQ(reply, (core::Json{{"branch", "main"}, {"repo", "tester/My-Project--beta"},
                               {"url", "https://github.com/tester/My-Project--beta"}}));
  EXPECT_EQ(created_body("/user/repos"),
            (core::Json{{"description", "鹿灯代码备份"}, {"name", "My-Project--beta"}, {"private", true}}));
  // The comparison above ignores how the JSON is written; this one pins the exact bytes: sorted
  // keys, no blanks and Chinese text left unescaped.
  EXPECT_EQ(requests_to("POST", "/user/repos")[0]["body"],
            R"({"description":"鹿灯代码备份","name":"My-Project--beta","private":true})");
  EXPECT_EQ(origin(ws), "https://github.com/tester/My-Project--beta.git\n");
  // Equal commit ids show that the push really arrived and that the reply is not merely claiming
  // it.
  EXPECT_EQ(pushed_head("tester/My-Project--beta"), git_text(ws, {"rev-parse", "HEAD"}));
  EXPECT_EQ(test_support::shell_log_messages(),
            std::vector<std::string>{"backup_github_create_repo: " + ws.string() + " -> tester/My-Project--beta (org=)"});
}

// " my-org! " is reduced to "my-org", which then appears in the request path. "!!!" leaves
// nothing, which counts as no organisation: the repository goes to the personal account and the
// log shows an empty org.
TEST_F(Link, CreateRepoUnderAnOrganisationKeepsOnlySafeCharactersOfIt) {
  sign_in();
  script({{"orgs", {{{"login", "my-org"}}}}});
  const auto ws = workspace("proj");
  auto reply = invoke_json("backup_github_create_repo", {{"path", ws.string()}, {"repoName", "site"}, {"org", " my-org! "}});
  EXPECT_EQ(reply["repo"], "my-org/site");
  EXPECT_EQ(requests_to("POST", "/orgs/my-org/repos").size(), 1u);

  const auto other = workspace("other");
  reply = invoke_json("backup_github_create_repo", {{"path", other.string()}, {"repoName", "other"}, {"org", "!!!"}});
  EXPECT_EQ(reply["repo"], "tester/other");
  EXPECT_EQ(test_support::shell_log_messages().back(),
            "backup_github_create_repo: " + other.string() + " -> tester/other (org=)");
}

// Each answer of the creation request has its own text. A 404 or 403 under an organisation
// explains membership and settings, whereas a 404 for the personal account gets the plain failure
// text.
TEST_F(Link, CreationAnswersBecomeTheirTexts) {
  sign_in();
  const auto ws = workspace("proj");
  // Longer than the 300 characters the message quotes: the expected text holds 300 of the 350
  // letters and then an ellipsis.
  const std::string long_body(350, 'n');
  const struct {
    std::string name;
    std::optional<std::string> org;
    core::Json answer;
    std::string error;
  } cases[] = {
      {"org 404", "acme", {{"status", 404}, {"text", long_body}},
       "无法在组织 acme 下创建仓库（HTTP 404）：请确认已在 GitHub 网页上创建该组织、你是其成员，且组织设置允许成员创建仓库。详情：" +
           std::string(300, 'n') + "…"},
      {"org 403", "acme", {{"status", 403}, {"text", "no"}},
       "无法在组织 acme 下创建仓库（HTTP 403）：请确认已在 GitHub 网页上创建该组织、你是其成员，且组织设置允许成员创建仓库。详情：no"},
      {"user 404", std::nullopt, {{"status", 404}, {"text", "Not Found"}}, "创建失败（HTTP 404）：Not Found"},
      {"401", std::nullopt, {{"status", 401}, {"text", "Bad credentials"}}, "Token 无效或已过期，请重新保存"},
      {"201 without full_name", std::nullopt, {{"status", 201}, {"json", {{"name", "proj"}}}}, "GitHub 响应缺少 full_name 字段"},
      {"201 with an empty full_name", std::nullopt, {{"status", 201}, {"json", {{"full_name", ""}}}},
       "GitHub 响应缺少 full_name 字段"},
      {"422 of another kind", std::nullopt, {{"status", 422}, {"text", "Validation Failed: name is too long"}},
       "创建失败（HTTP 422）：Validation Failed: name is too long"},
      {"no answer", std::nullopt, {{"drop", true}}, "无法连接 GitHub：curl: (56) Recv failure: Connection reset by peer"},
  };
  for (const auto& c : cases) {
    const std::string path = c.org ? "/orgs/" + *c.org + "/repos" : "/user/repos";
    // Each round replaces the script, so only the answer of the current case is in force.
    script({{"answers", {{"POST " + path, {c.answer}}}}});
    core::Json args = {{"path", ws.string()}, {"repoName", "proj"}};
    // Without an organisation the argument is left out altogether, not sent as null.
    if (c.org) args["org"] = *c.org;
    const auto reply = invoke("backup_github_create_repo", args);
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.name;
    EXPECT_EQ(reply.text, c.error) << c.name;
  }
  script({{"answers", {{"POST /user/repos", {{{"status", 201}, {"text", "Created"}}}}}}});
  // A body that is not JSON despite the 201. Only the start is compared, because the parser's own
  // words follow it.
  EXPECT_TRUE(invoke("backup_github_create_repo", {{"path", ws.string()}, {"repoName", "p"}}).text.starts_with("解析响应失败："));
  // All cases share one workspace, so this single look covers every failed creation above.
  EXPECT_EQ(origin(ws), "") << "no creation, no origin";
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

// Nobody is signed in for either call, so the first text shows that the missing backup is noticed
// before the missing token.
TEST_F(Link, CreateRepoNeedsABackupAndASignIn) {
  fs::create_directories(root_ / "plain");
  EXPECT_EQ(invoke("backup_github_create_repo", {{"path", (root_ / "plain").string()}, {"repoName", "x"}}).text,
            "此目录还没有开启代码备份");
  const auto ws = workspace("proj");
  EXPECT_EQ(invoke("backup_github_create_repo", {{"path", ws.string()}, {"repoName", "x"}}).text, "尚未配置 GitHub Token");
  EXPECT_TRUE(requests().empty());
}

// GitHub answers a second repository of a name with 422: a private one without branches is used
// and pushed to.
TEST_F(Link, AnExistingRepositoryOfTheNameIsUsed) {
  sign_in();
  script({{"orgs", {{{"login", "acme"}}}}});
  // Both repositories exist but hold no branch, so the creation request is refused while a push
  // into them remains possible.
  bare("tester/proj", true);
  bare("acme/proj", true);
  const auto ws = workspace("proj");
  // The double answers as GitHub does ("name already exists on this account").
  EXPECT_EQ(invoke_json("backup_github_create_repo", {{"path", ws.string()}, {"repoName", "proj"}})["repo"], "tester/proj");
  // The API gets the token as a Bearer header, unlike git, which uses Basic authentication.
  EXPECT_EQ(requests_to("POST", "/user/repos")[0]["headers"]["authorization"], std::string("Bearer ") + kToken);
  EXPECT_EQ(pushed_head("tester/proj"), git_text(ws, {"rev-parse", "HEAD"}));
  EXPECT_EQ(requests_to("GET", "/repos/tester/proj").size(), 1u) << "private and empty: looked at, then used";

  // This answer carries only the error code and no message, so the code alone must be enough to
  // recognise a taken name.
  script({{"orgs", {{{"login", "acme"}}}},
          {"answers", {{"POST /orgs/acme/repos", {{{"status", 422}, {"json", {{"errors", {{{"code", "already_exists"}}}}}}}}}}}});
  EXPECT_EQ(invoke_json("backup_github_create_repo", {{"path", ws.string()}, {"repoName", "proj"}, {"org", "acme"}})["repo"],
            "acme/proj");
  // The same workspace pointed at tester/proj a moment ago; linking it to the organisation's
  // repository replaced that address.
  EXPECT_EQ(origin(ws), "https://github.com/acme/proj.git\n");

  // Without an organisation the owner is the stored login, which must be readable.
  script({{"answers", {{"POST /user/repos", {{{"status", 422}, {"json", {{"errors", {{{"code", "already_exists"}}}}}}}}}}}});
  // The token is still stored. The scripted 422 leads to the look at the existing repository,
  // which needs an owner, and with the login gone there is none.
  store("GITHUB_LOGIN", std::nullopt);
  EXPECT_EQ(invoke("backup_github_create_repo", {{"path", ws.string()}, {"repoName", "proj"}}).text, "尚未配置 GitHub Token");
}

// A taken name is looked at before anything of the workspace goes there: the repository is used
// only when it is private and holds no branch, or only branch tips of the workspace's own history.
TEST_F(Link, ATakenNameHoldingOtherWorkOrPublicIsRefusedBeforeOriginIsTouched) {
  sign_in();
  script({{"orgs", {{{"login", "acme"}}}}, {"public", {"tester/open", "acme/pub"}}});
  const auto other_work = [](const std::string& repo) {
    return "GitHub 上已有同名仓库 " + repo +
           "，其中有本工作区历史之外的提交：为避免混入其他工作，未关联也未推送。请改用其他仓库名（如给工作区文件夹改名）后重试，或手动关联";
  };
  const auto public_repo = [](const std::string& repo) {
    return "GitHub 上已有同名仓库 " + repo +
           "，且它是公开仓库：为避免私有代码被公开，未关联也未推送。请改用其他仓库名（如给工作区文件夹改名）后重试，或手动关联";
  };
  // The folder's path goes into both the file and the commit message, so two workspaces cannot end
  // up with the same commit id even when committed in the same second. The rename sets the branch
  // whatever init_repo called it.
  const auto own_workspace = [&](const fs::path& folder, const std::string& branch) {
    test_support::init_repo(folder);
    test_support::write_file(folder / "work.txt", folder.string() + "\n");
    test_support::commit_all(folder, "work of " + folder.string());
    test_support::git(folder, {"branch", "-m", branch});
    return folder;
  };
  // Lists each ref with its commit, so comparing two such lists shows a new branch as well as a
  // moved one.
  const auto branches = [&](const std::string& full_name) {
    return git_text(root_.path(), {"--git-dir", bare(full_name).string(), "for-each-ref", "--format=%(refname) %(objectname)"});
  };

  // Two unrelated workspaces whose folders have the same name: the second one's branch stays out
  // of the first one's repository.
  const auto first = own_workspace(root_ / "a" / "proj", "main");
  // An ASSERT, because the rest of the test needs this repository to hold the first workspace's
  // work.
  ASSERT_EQ(invoke_json("backup_github_link", {{"path", first.string()}})["repo"], "tester/proj");
  const std::string first_branches = branches("tester/proj");
  // The branch is called "dev" on purpose: it does not clash with "main", so git would accept the
  // push and only the look beforehand can stop it.
  const auto second = own_workspace(root_ / "b" / "proj", "dev");
  EXPECT_EQ(invoke("backup_github_link", {{"path", second.string()}}).text, other_work("tester/proj"));
  EXPECT_EQ(origin(second), "");
  EXPECT_EQ(branches("tester/proj"), first_branches);
  const auto looked_at = requests_to("GET", "/repos/tester/proj");
  // One look in all: the first link created the repository and had no reason to look, the second
  // found the name taken.
  ASSERT_EQ(looked_at.size(), 1u);
  EXPECT_EQ(looked_at[0]["headers"]["authorization"], std::string("Bearer ") + kToken);

  // The same branch with other history, on a workspace whose origin points elsewhere.
  bare("tester/site", true);
  const auto elsewhere = own_workspace(root_ / "elsewhere", "main");
  // Pushed straight to the folder of the bare repository, past the program and the double, so that
  // "main" there holds a history the next workspace does not share.
  test_support::git(elsewhere, {"push", "-q", bare("tester/site").string(), "main"});
  const auto site = own_workspace(root_ / "c" / "site", "main");
  test_support::git(site, {"remote", "add", "origin", "https://gitlab.com/me/site.git"});
  EXPECT_EQ(invoke("backup_github_workspace_setup", {{"path", site.string()}}).text, other_work("tester/site"));
  // The refused workspace keeps the remote it had before, here one on another host.
  EXPECT_EQ(origin(site), "https://gitlab.com/me/site.git\n");

  // An empty public repository, also under an organisation through the creation command.
  bare("tester/open", true);
  const auto open = own_workspace(root_ / "d" / "open", "main");
  EXPECT_EQ(invoke("backup_github_link", {{"path", open.string()}}).text, public_repo("tester/open"));
  bare("acme/pub", true);
  EXPECT_EQ(invoke("backup_github_create_repo", {{"path", open.string()}, {"repoName", "pub"}, {"org", "acme"}}).text,
            public_repo("acme/pub"));
  EXPECT_EQ(origin(open), "");

  // A repository that cannot be read is not used either.
  script({{"answers", {{"GET /repos/tester/open", {{{"status", 500}, {"text", "boom"}}}}}}});
  // The new script no longer lists the repository as public, so the failed read is the only ground
  // for this refusal.
  EXPECT_EQ(invoke("backup_github_link", {{"path", open.string()}}).text,
            "GitHub 上已有同名仓库 tester/open，但读取它失败（HTTP 500）：boom");

  // The option tells the program's pushes from the test's own push above, which uses -q.
  EXPECT_EQ(git_calls_with("--no-progress").size(), 1u) << "the program pushed only the first workspace";
  // Only the one successful link wrote a log line; refusals write none.
  EXPECT_EQ(test_support::shell_log_messages().size(), 1u);
}

// Nothing is undone after a failed first push; the text says whether the repository was made
// now or was there already and is only linked.
TEST_F(Link, AFailedFirstPushLeavesTheRepositoryAndOriginInPlace) {
  sign_in();
  // A list with one answer, used for both repositories. It is given to the request that carries a
  // push's data, so creating and looking still work and only the push fails.
  const core::Json refused = {{{"status", 500}, {"text", "storage is full"}}};
  script({{"answers", {{"POST /tester/proj.git/git-receive-pack", refused}, {"POST /tester/old.git/git-receive-pack", refused}}}});
  // Only "old" exists beforehand; "proj" is created by the command, which is what the two openings
  // tell apart.
  bare("tester/old", true);
  const struct {
    std::string name;
    std::string opening;
  } cases[] = {
      {"proj", "仓库 tester/proj 已在 GitHub 创建成功，但首次推送失败（多为网络波动）："},
      {"old", "已关联 GitHub 上已有的仓库 tester/old，但首次推送失败（多为网络波动）："},
  };
  for (const auto& c : cases) {
    const auto ws = workspace(c.name);
    const auto reply = invoke("backup_github_create_repo", {{"path", ws.string()}, {"repoName", c.name}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << c.name;
    // Git's own error stands between the opening and the closing sentence, so only the two ends
    // are compared.
    EXPECT_TRUE(reply.text.starts_with(c.opening)) << reply.text;
    EXPECT_TRUE(reply.text.ends_with("\n稍后右键该工作区选「同步到 GitHub」即可补推本地备份。")) << reply.text;
    EXPECT_TRUE(fs::exists(bare("tester/" + c.name)));
    EXPECT_EQ(origin(ws), "https://github.com/tester/" + c.name + ".git\n");
  }
  EXPECT_EQ(requests_to("GET", "/repos/tester/old").size(), 1u) << "the existing one was looked at first";
  // A repository that was created but not pushed to does not count as a success in the log.
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

// GitHub's "private" is true for an internal repository too, which every member of the owner's
// enterprise can read: where the answer names the visibility, it must be "private".
TEST_F(Link, ATakenNameIsUsedOnlyWhenItsVisibilityIsPrivate) {
  sign_in();
  const std::string way_out = "，未关联也未推送。请改用其他仓库名（如给工作区文件夹改名）后重试，或手动关联";
  const auto public_text = [&](const std::string& repo) {
    return "GitHub 上已有同名仓库 " + repo + "，且它是公开仓库：为避免私有代码被公开" + way_out;
  };
  const auto internal_text = [&](const std::string& repo) {
    return "GitHub 上已有同名仓库 " + repo + "，且它是内部仓库，组织所属企业的所有成员都能看到：为避免私有代码外泄" + way_out;
  };
  // "mixed" is refused as public although its "private" is true, so a named visibility outranks
  // the flag. "older" names no visibility, and there the flag alone decides.
  const struct {
    std::string name;
    core::Json answer;
    std::string refusal;  // empty: the repository is used
  } cases[] = {
      {"inner", {{"private", true}, {"visibility", "internal"}}, internal_text("tester/inner")},
      {"open", {{"private", false}, {"visibility", "public"}}, public_text("tester/open")},
      {"mixed", {{"private", true}, {"visibility", "public"}}, public_text("tester/mixed")},
      {"closed", {{"private", true}, {"visibility", "private"}}, ""},
      {"older", {{"private", true}}, ""},
  };
  // The answers are gathered into one object first, because a script call per case would discard
  // the earlier ones.
  core::Json answers = core::Json::object();
  for (const auto& c : cases) {
    // The repository must exist so that creation reports the name as taken; the scripted answer
    // then replaces what the double would say about it.
    bare("tester/" + c.name, true);
    answers["GET /repos/tester/" + c.name] = {{{"status", 200}, {"json", c.answer}}};
  }
  script({{"answers", answers}});
  for (const auto& c : cases) {
    const auto ws = workspace(c.name);
    const auto reply = invoke("backup_github_create_repo", {{"path", ws.string()}, {"repoName", c.name}});
    if (c.refusal.empty()) {
      EXPECT_EQ(reply.kind, Reply::Kind::Text) << c.name << ": " << reply.text;
      EXPECT_EQ(origin(ws), "https://github.com/tester/" + c.name + ".git\n");
    } else {
      EXPECT_EQ(reply.text, c.refusal) << c.name;
      EXPECT_EQ(origin(ws), "") << c.name;
    }
  }
  // The two are "closed" and "older".
  EXPECT_EQ(git_calls_with("--no-progress").size(), 2u) << "only the private ones were pushed to";
}

// The folder starts without any git repository: the first call makes one, commits, creates the
// remote repository and pushes. The second finds the link and stops there.
TEST_F(Link, LinkTurnsBackupOnCreatesUnderTheDefaultOwnerAndIsDoneOnce) {
  sign_in();
  script({{"orgs", {{{"login", "acme"}}}}});
  // The blanks around the stored owner must go before it is used: the request is expected at
  // /orgs/acme/repos.
  store("GITHUB_DEFAULT_TARGET", " acme ");
  const fs::path folder = root_ / "ws" / "My Notes";
  test_support::write_file(folder / "note.md", "hello\n");
  const auto reply = invoke_json("backup_github_link", {{"path", folder.string()}});
  EXPECT_EQ(reply, (core::Json{{"branch", "main"}, {"created", true},
                               {"message", "GitHub 私有仓库已创建：acme/My-Notes（本地备份已首推）"}, {"repo", "acme/My-Notes"}}));
  EXPECT_EQ(git_text(folder, {"log", "--format=%s"}), "初始备份（鹿灯代码备份）");
  EXPECT_EQ(pushed_head("acme/My-Notes"), git_text(folder, {"rev-parse", "HEAD"}));

  const auto again = invoke_json("backup_github_link", {{"path", folder.string()}});
  // The reply for an existing link has no branch, and "created" is false.
  EXPECT_EQ(again, (core::Json{{"created", false}, {"message", "已关联云端仓库 acme/My-Notes（无需重复创建）"}, {"repo", "acme/My-Notes"}}));
  EXPECT_EQ(requests_to("POST", "/orgs/acme/repos").size(), 1u);
  // Together with the single creation request this shows that the second call neither created nor
  // pushed.
  EXPECT_EQ(git_calls_with("push").size(), 1u);
  EXPECT_EQ(test_support::shell_log_messages(),
            (std::vector<std::string>{"backup_github_link: " + folder.string() + " -> acme/My-Notes",
                                      "backup_github_link: " + folder.string() + " already acme/My-Notes"}));
}

// The name of a created repository goes into "origin" and the first push's URL, where git
// collapses dot segments: an answered name that is not exactly owner/repo is refused, with
// nothing linked and nothing pushed, and the text says the repository may exist now.
TEST_F(Link, ACreatedRepositorysNameMustBeOwnerSlashRepo) {
  sign_in();
  // The repository a collapsed address would reach exists and is empty, so a push that went astray
  // would succeed and be seen at the end.
  bare("victim/x", true);
  const auto ws = workspace("ws1");
  // In the first name "ws1/.." and then "tester/.." cancel out, which leaves victim/x. The second
  // climbs from the start, and the third has an empty owner.
  for (const std::string answered : {"tester/ws1/../../victim/x", "../victim/x", "/victim/x"}) {
    script({{"answers", {{"POST /user/repos", {{{"status", 201}, {"json", {{"full_name", answered}}}}}}}}});
    const auto reply = invoke("backup_github_link", {{"path", ws.string()}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << answered;
    EXPECT_EQ(reply.text,
              "GitHub 响应的 full_name 不是「所有者/仓库名」形式：仓库可能已在 GitHub 创建，但未关联也未推送，请到 GitHub 网页查看")
        << answered;
    EXPECT_EQ(origin(ws), "") << answered;
  }
  EXPECT_TRUE(git_calls_with("push").empty());
  // An empty repository has no "main", so the lookup is expected to fail; the last argument allows
  // that, and the result is read from ok.
  EXPECT_FALSE(test_support::git(root_.path(), {"--git-dir", bare("victim/x").string(), "rev-parse", "--verify", "main"},
                                 true)
                   .ok);
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

// A stored owner that is no account name (written by other means) never reaches the API path:
// the repository is created under the personal account.
TEST_F(Link, AStoredOwnerThatIsNoAccountNameCountsAsNone) {
  sign_in();
  // Put into /orgs/{owner}/repos this would collapse to /repos/victim/project/forks, with the
  // remainder swallowed by the query. The last check looks for exactly that path.
  store("GITHUB_DEFAULT_TARGET", "../repos/victim/project/forks?x=");
  const auto ws = workspace("proj");
  EXPECT_EQ(invoke_json("backup_github_link", {{"path", ws.string()}})["repo"], "tester/proj");
  EXPECT_EQ(requests_to("POST", "/user/repos").size(), 1u);
  EXPECT_TRUE(requests_to("POST", "/repos/victim/project/forks").empty());
}

// A name that a URL path collapses would aim the look at a taken name (GET /repos/tester/.) at
// another path: it is refused before any request.
TEST_F(Link, ADotSegmentAsTheNameIsRefusedBeforeAnyRequest) {
  sign_in();
  bare("tester/proj", true);
  const auto ws = workspace("proj");
  // The third name becomes a single dot once its blanks are trimmed, so the check has to come
  // after the trimming.
  for (const std::string name : {".", "..", " . "}) {
    EXPECT_EQ(invoke("backup_github_create_repo", {{"path", ws.string()}, {"repoName", name}}).text, "仓库名格式不正确")
        << name;
  }
  // Comparing with an empty list, rather than asking whether it is empty, prints the stray
  // requests when the test fails.
  EXPECT_EQ(requests(), std::vector<core::Json>{});
  EXPECT_EQ(origin(ws), "");
}

// git initialised by hand and nothing committed: there is nothing to push, so nothing is created.
TEST_F(Link, ARepositoryWithoutACommitIsRefusedBeforeAnythingIsCreated) {
  sign_in();
  const fs::path folder = root_ / "ws" / "fresh";
  // The file written next stays uncommitted, so the repository exists but has no HEAD commit to
  // push.
  test_support::init_repo(folder);
  test_support::write_file(folder / "a.txt", "a\n");
  const std::string refused = "GitHub 仓库未创建：本地仓库还没有任何提交，请先在「代码备份」窗口「提交」一次备份后再试";
  for (const char* command : {"backup_github_link", "backup_github_workspace_setup"}) {
    const auto reply = invoke(command, {{"path", folder.string()}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << command;
    EXPECT_EQ(reply.text, refused) << command;
  }
  // Called apart from the loop because this command also takes a repository name; the text is the
  // same for all three.
  EXPECT_EQ(invoke("backup_github_create_repo", {{"path", folder.string()}, {"repoName", "fresh"}}).text, refused);
  // The check for a commit comes before the first contact with GitHub, so no empty repository is
  // left behind there.
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(origin(folder), "");
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

// A remote on another host does not count as a link. The name is free here, so the repository is
// created and the remote replaced, whereas a refused name leaves it as it was.
TEST_F(Link, LinkReplacesAnOriginElsewhereAndNeedsAnExistingFolder) {
  sign_in();
  const auto ws = workspace("site");
  test_support::git(ws, {"remote", "add", "origin", "https://gitlab.com/me/site.git"});
  EXPECT_EQ(invoke_json("backup_github_link", {{"path", ws.string()}})["repo"], "tester/site");
  EXPECT_EQ(origin(ws), "https://github.com/tester/site.git\n");

  // The test is signed in, so the missing folder is the only reason for both refusals, and its
  // path is repeated in the text.
  const std::string missing = (root_ / "gone").string();
  EXPECT_EQ(invoke("backup_github_link", {{"path", missing}}).text, "目录不存在：" + missing);
  EXPECT_EQ(invoke("backup_github_workspace_setup", {{"path", missing}}).text, "目录不存在：" + missing);
}

// Both folders are plain, without git. The local half of each command is finished before the
// missing sign-in is reported, so the reply is an error although the backup now exists.
TEST_F(Link, WithoutASignInTheBackupIsStillTurnedOn) {
  const fs::path a = root_ / "ws" / "a";
  const fs::path b = root_ / "ws" / "b";
  test_support::write_file(a / "x.txt", "x\n");
  test_support::write_file(b / "y.txt", "y\n");
  EXPECT_EQ(invoke("backup_github_link", {{"path", a.string()}}).text,
            "本地备份已开启；GitHub 仓库未创建：尚未登录，请到「账号管理」窗口一键登录后再点本菜单");
  EXPECT_EQ(git_text(a, {"log", "--format=%s"}), "初始备份（鹿灯代码备份）");

  const auto setup = invoke("backup_github_workspace_setup", {{"path", b.string()}});
  EXPECT_EQ(setup.kind, Reply::Kind::Error);
  // What stands between this opening and the ending is left open; the commit check below shows
  // that the backup was really made.
  EXPECT_TRUE(setup.text.starts_with("已开启代码备份：本地 Git 仓库")) << setup.text;
  EXPECT_TRUE(setup.text.ends_with(
      "；GitHub 仓库未创建：尚未登录，请到「账号管理」窗口登录后，在工作区右键选「创建 GitHub 私有仓库并推送」"))
      << setup.text;
  EXPECT_EQ(git_text(b, {"log", "--format=%s"}), "初始备份（鹿灯代码备份）");
  EXPECT_TRUE(requests().empty());
  const auto log = test_support::shell_log_messages();
  EXPECT_EQ(log.back(), "backup_github_workspace_setup: " + b.string() + " local-only (not logged in)");
}

// Unlike backup_github_link, this command does not stop at an existing link. Its second call asks
// for creation again, finds the name taken, looks at the repository and pushes the new commit into
// it.
TEST_F(Link, SetupAsksAgainForALinkedWorkspaceAndGoesOnWithTheExistingRepository) {
  sign_in();
  const auto ws = workspace("proj");
  EXPECT_EQ(invoke_json("backup_github_workspace_setup", {{"path", ws.string()}}),
            (core::Json{{"branch", "main"}, {"repo", "tester/proj"}, {"url", "https://github.com/tester/proj"}}));
  test_support::write_file(ws / "more.txt", "more\n");
  // Puts the workspace one commit ahead, so the tip on GitHub is an ancestor of HEAD and the
  // second run has something to push.
  test_support::commit_all(ws, "more");
  EXPECT_EQ(invoke_json("backup_github_workspace_setup", {{"path", ws.string()}})["repo"], "tester/proj");
  EXPECT_EQ(requests_to("POST", "/user/repos").size(), 2u);
  // Only the second run looks, as the first created the repository itself.
  EXPECT_EQ(requests_to("GET", "/repos/tester/proj").size(), 1u) << "its tip is an earlier state of this workspace";
  // HEAD is now the second commit, so this shows that the later push arrived as well.
  EXPECT_EQ(pushed_head("tester/proj"), git_text(ws, {"rev-parse", "HEAD"}));
  EXPECT_EQ(test_support::shell_log_messages().back(), "backup_github_workspace_setup: " + ws.string() + " -> tester/proj");
}

TEST_F(Link, LinksListsOnlyWorkspacesWithAGithubOrigin) {
  // Asked before any workspace list is written. The raw text shows that the result is then an
  // empty object, not null or an error.
  EXPECT_EQ(invoke("backup_github_links", {}).text, R"({"links":{}})");
  const auto https = workspace("https");
  test_support::git(https, {"remote", "add", "origin", "https://github.com/o/one.git"});
  const auto ssh = workspace("ssh");
  // The ssh form has no scheme and puts a colon before the owner, yet must give the same
  // owner/repo shape as the https form.
  test_support::git(ssh, {"remote", "add", "origin", "git@github.com:o/two.git"});
  const auto elsewhere = workspace("elsewhere");
  test_support::git(elsewhere, {"remote", "add", "origin", "https://gitlab.com/o/three.git"});
  const auto no_origin = workspace("no-origin");
  fs::create_directories(root_ / "ws" / "no-backup");
  // Also names a folder without git, one that does not exist and the first workspace a second
  // time. None of these may cause an error, and the repeated one gives a single entry, as the map
  // is keyed by path.
  list_workspaces({https, ssh, elsewhere, no_origin, root_ / "ws" / "no-backup", root_ / "ws" / "missing", https});
  const core::Json links = {{https.string(), "o/one"}, {ssh.string(), "o/two"}};
  EXPECT_EQ(invoke_json("backup_github_links", {}), (core::Json{{"links", links}}));
  // Nobody is signed in here: the map comes from the workspaces' own remotes, without asking
  // GitHub whether the repositories exist.
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(test_support::shell_log_messages().empty());
}

}  // namespace
