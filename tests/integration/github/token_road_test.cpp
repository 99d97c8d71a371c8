// Where the token may show: a hook that prints its environment, and a token that would add a
// header of its own.

#include <gtest/gtest.h>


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
