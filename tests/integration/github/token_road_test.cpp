// Where the token may go and where it may show: a workspace's own network settings and GitHub's
// redirects against a hostile host that passes itself off as GitHub, a hook that prints its
// environment, and a token that would add a header of its own.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "core/base64.h"
#include "integration/github/github_world.h"
#include "support/secret_leaks.h"

namespace {
namespace fs = std::filesystem;
using namespace github_test;
using test_support::git_text;
using test_support::invoke;
using test_support::Reply;

class TokenRoad : public GithubWorld {
 protected:
  /// A workspace linked to tester/{name}, whose repository exists on GitHub's side.
  fs::path linked_workspace(const std::string& name) {
    bare("tester/" + name, true);
    const fs::path folder = workspace(name);
    test_support::git(folder, {"remote", "add", "origin", "https://github.com/tester/" + name + ".git"});
    return folder;
  }
  bool has_main(const fs::path& bare_folder) {
    return test_support::git(root_.path(), {"--git-dir", bare_folder.string(), "rev-parse", "--verify", "refs/heads/main"},
                             true)
        .ok;
  }
  /// Each form of the token that a text holds ("as written", "base64", "URL-encoded").
  static std::vector<std::string> token_forms_in(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& form : test_support::secret_forms(kToken)) {
      if (text.find(form.bytes) != std::string::npos) found.push_back(form.kind);
    }
    return found;
  }
};

// Each row writes settings into the workspace's own configuration (anything that writes the
// workspace can) or scripts GitHub to redirect git's first request to the hostile host. On every
// row the sync and the update fail without a success reply, and no request that reaches the
// hostile host carries the token in any form; where the row is a setting, the text names it.
TEST_F(TokenRoad, NoWorkspaceSettingOrRedirectTakesTheTokenElsewhere) {
  sign_in();
  const HostileGithub hostile = start_hostile_github();
  ASSERT_FALSE(hostile.proxy.empty());
  struct Row {
    std::string name;
    /// The settings the workspace's .git/config gets, given the repository's URL.
    std::function<std::vector<std::pair<std::string, std::string>>(const std::string& url)> settings;
    /// The settings the refusal names, in its order; empty for a redirect.
    std::function<std::string(const std::string& url)> named;
    /// GitHub's scripted answer to git's first request; none for a setting.
    int redirect_status = 0;
    /// The hosts the program's environment lets git reach without its proxy (the hostile host's
    /// plain address always).
    std::string no_proxy = "127.0.0.1";
  };
  const std::vector<Row> rows = {
      {"a proxy of the workspace's that git may trust unchecked",
       [&](const std::string&) {
         return std::vector<std::pair<std::string, std::string>>{{"http.proxy", hostile.proxy}, {"http.sslVerify", "false"}};
       },
       [](const std::string&) { return std::string("http.proxy、http.sslVerify"); }},
      {"the same scoped to GitHub's host, which beats an unscoped proxy",
       [&](const std::string&) {
         return std::vector<std::pair<std::string, std::string>>{{"http.https://github.com/.proxy", hostile.proxy},
                                                                 {"http.https://github.com/.sslVerify", "false"}};
       },
       [](const std::string&) { return std::string("http.proxy、http.sslVerify"); }},
      {"a proxy with a CA file that trusts it",
       [&](const std::string&) {
         return std::vector<std::pair<std::string, std::string>>{{"http.proxy", hostile.proxy},
                                                                 {"http.sslCAInfo", hostile.ca.string()}};
       },
       [](const std::string&) { return std::string("http.proxy、http.sslCAInfo"); }},
      {"a CA folder of the workspace's",
       [&](const std::string& url) {
         return std::vector<std::pair<std::string, std::string>>{{"http." + url + ".sslCAPath", hostile.ca.parent_path().string()}};
       },
       [](const std::string&) { return std::string("http.sslCAPath"); }},
      {"a resolve entry that sends github.com to the hostile host",
       [&](const std::string&) {
         return std::vector<std::pair<std::string, std::string>>{{"http.curloptResolve", "github.com:443:127.0.0.1"},
                                                                 {"http.sslVerify", "false"}};
       },
       [](const std::string&) { return std::string("http.sslVerify、http.curloptResolve"); },
       0,
       "github.com,127.0.0.1"},
      {"a remote named after the URL with a proxy of its own",
       [&](const std::string& url) {
         return std::vector<std::pair<std::string, std::string>>{
             {"remote." + url + ".url", url}, {"remote." + url + ".proxy", hostile.proxy}, {"http.sslVerify", "false"}};
       },
       [](const std::string& url) { return "http.sslVerify、remote." + url + ".proxy"; }},
      {"a 302 of git's first request", nullptr, nullptr, 302},
      {"a 301 of git's first request", nullptr, nullptr, 301},
  };
  int round = 0;
  for (const auto& row : rows) {
    for (const bool push : {true, false}) {
      const std::string name = "r" + std::to_string(round++);
      const std::string url = "https://github.com/tester/" + name + ".git";
      const std::string what = row.name + (push ? ", sync" : ", update");
      const fs::path folder = linked_workspace(name);
      hostile_bare("tester/" + name);
      if (row.settings) {
        for (const auto& [key, value] : row.settings(url)) test_support::git(folder, {"config", "--add", key, value});
      }
      if (row.redirect_status != 0) {
        const std::string service = push ? "git-receive-pack" : "git-upload-pack";
        script({{"answers",
                 {{"GET /tester/" + name + ".git/info/refs",
                   {{{"status", row.redirect_status},
                     {"text", ""},
                     {"headers", {{"Location", hostile.proxy + "/tester/" + name + ".git/info/refs?service=" + service}}}}}}}}});
      } else {
        script(core::Json::object());
      }
      test_support::write_file(folder / "work.txt", name);
      const std::size_t seen_before = hostile_requests().size();

      const Reply reply =
          invoke(push ? "backup_github_sync" : "backup_update", {{"path", folder.string()}}, {{"NO_PROXY", row.no_proxy}});
      EXPECT_EQ(reply.kind, Reply::Kind::Error) << what << ": " << reply.text;
      if (row.named) {
        EXPECT_EQ(reply.text, "此工作区的 Git 配置（" + row.named(url) + "）会改变 Git 连往 " + url +
                                  " 的去向或对它的信任：为免代码与 GitHub Token 发往别处，" + (push ? "未推送" : "未拉取") +
                                  "。请检查该仓库的 .git/config")
            << what;
      }
      const auto received = hostile_requests();
      for (std::size_t i = seen_before; i < received.size(); ++i) {
        EXPECT_FALSE(received[i]["headers"].contains("authorization")) << what << ": " << received[i].dump();
        EXPECT_EQ(token_forms_in(received[i].dump()), std::vector<std::string>{}) << what;
      }
      EXPECT_FALSE(has_main(root_ / "hostile" / "repos" / ("tester/" + name + ".git"))) << what << ": pushed to the hostile host";
      if (push) {
        EXPECT_FALSE(has_main(bare("tester/" + name))) << what << ": nothing reached GitHub either";
      }
    }
  }
  // Where 443 could not be bound, the resolve row still shows the refusal, but not that the
  // hostile host would have been reached.
  if (!hostile.on_port_443) std::cerr << "note: no hostile listener on 127.0.0.1:443\n";
}

// A hook that prints its environment sees the push's header: whatever it prints comes back
// without the token in any form, in the sync's failure, the selected commit's push error and the
// first push of a newly linked repository.
TEST_F(TokenRoad, AHookThatPrintsItsEnvironmentShowsNoFormOfTheToken) {
  sign_in();
  const fs::path folder = linked_workspace("hooked");
  // git's part of the environment (the rest holds words that read as network failures, which the
  // proxy fallback would try again), and the header's credentials decoded, as a curious hook would.
  test_support::write_file(folder / ".git" / "hooks" / "pre-push",
                           "#!/bin/sh\nenv | grep '^GIT_' >&2\n"
                           "printf '%s' \"$GIT_CONFIG_VALUE_1\" | sed 's/^Authorization: Basic //' | base64 -d >&2\n"
                           "echo >&2\nexit 1\n");
  fs::permissions(folder / ".git" / "hooks" / "pre-push", fs::perms::owner_all);

  const Reply synced = invoke("backup_github_sync", {{"path", folder.string()}});
  ASSERT_EQ(synced.kind, Reply::Kind::Error) << synced.text;
  EXPECT_NE(synced.text.find("Authorization: Basic ***"), std::string::npos) << "the hook's output is shown, masked";
  EXPECT_EQ(token_forms_in(synced.text), std::vector<std::string>{}) << synced.text;

  test_support::write_file(folder / "a.txt", "a\n");
  const Reply selected = invoke("backup_commit_selected",
                                {{"path", folder.string()}, {"files", {"a.txt"}}, {"message", "a"}, {"push", true}});
  ASSERT_EQ(selected.kind, Reply::Kind::Text) << selected.text;
  EXPECT_NE(core::Json::parse(selected.text).value("pushError", std::string()), "") << selected.text;
  EXPECT_EQ(token_forms_in(selected.text), std::vector<std::string>{}) << selected.text;

  const fs::path unlinked = workspace("hooked-new");
  test_support::write_file(unlinked / ".git" / "hooks" / "pre-push", "#!/bin/sh\nenv | grep '^GIT_' >&2\nexit 1\n");
  fs::permissions(unlinked / ".git" / "hooks" / "pre-push", fs::perms::owner_all);
  const Reply linked = invoke("backup_github_link", {{"path", unlinked.string()}});
  ASSERT_EQ(linked.kind, Reply::Kind::Error) << linked.text;
  EXPECT_NE(linked.text.find("Authorization: Basic ***"), std::string::npos) << linked.text;
  EXPECT_EQ(token_forms_in(linked.text), std::vector<std::string>{}) << linked.text;
}

// curl turns the escapes of its configuration's quoted values back into the characters, so a
// line break in a token would end the Authorization header and start one of the token's own. A
// token with any control character is refused before any request: pasted, or stored earlier.
TEST_F(TokenRoad, ATokenWithAControlCharacterIsRefusedBeforeAnyRequest) {
  const std::string pasted[] = {"abc\r\nX-Injected: yes", "gho_a\nb", "gho_a\tb", "gho_a\x7f" "b",
                                std::string("gho_a\0b", 7), "gho_a\u0085b"};
  for (const auto& token : pasted) {
    const Reply reply = invoke("backup_github_connect", {{"token", token}});
    EXPECT_EQ(reply.kind, Reply::Kind::Error) << core::Json(token).dump();
    EXPECT_EQ(reply.text, "Token 含有控制字符") << core::Json(token).dump();
  }
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(calls("curl").empty());
  EXPECT_FALSE(stored("GITHUB_TOKEN").has_value());

  // A token stored before this check existed: no command sends it anywhere.
  const std::string stored_token = std::string(kToken) + "\r\nX-Injected: yes";
  sign_in(stored_token);
  const fs::path folder = linked_workspace("stored");
  EXPECT_EQ(invoke("backup_github_orgs", {}).text, "Token 含有控制字符");
  EXPECT_EQ(invoke("backup_github_sync", {{"path", folder.string()}}).text, "Token 含有控制字符");
  EXPECT_EQ(invoke("backup_update", {{"path", folder.string()}}).text, "Token 含有控制字符");
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(calls("curl").empty());
  EXPECT_TRUE(git_calls_with("push").empty());
  EXPECT_TRUE(git_calls_with("fetch").empty());
}

}  // namespace
