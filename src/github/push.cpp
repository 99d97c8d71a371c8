#include "github/push.h"

#include "core/text.h"
#include "github/network_git.h"
#include "github/network_settings.h"
#include "github/repo_names.h"
#include "github/reply_text.h"
#include "github/token_forms.h"

namespace github {

backup::GitEnvironment push_credentials_environment(const std::string& url, const std::string& token) {
  return {{"GIT_CONFIG_COUNT", "3"},
          {"GIT_CONFIG_KEY_0", "credential.helper"},
          {"GIT_CONFIG_VALUE_0", ""},
          {"GIT_CONFIG_KEY_1", "http.https://" + std::string(kWebHost) + "/.extraHeader"},
          {"GIT_CONFIG_VALUE_1", "Authorization: Basic " + basic_credentials(token)},
          // git sends the header after a redirect too, to wherever it led.
          {"GIT_CONFIG_KEY_2", "http." + url + ".followRedirects"},
          {"GIT_CONFIG_VALUE_2", "false"},
          {"GIT_TERMINAL_PROMPT", "0"}};
}

backup::GitRunResult github_network_git(const std::string& folder, const std::string& url, RemoteUse use,
                                        const std::vector<std::string>& args, const std::optional<std::string>& token) {
  if (token) {
    if (auto checked = check_token_text(*token); !checked.ok()) return checked.failure();
  }
  if (auto kept = check_url_not_rewritten(folder, url, use); !kept.ok()) return kept.failure();
  if (token) {
    if (auto kept = check_network_settings_kept(folder, url, use); !kept.ok()) return kept.failure();
  }
  auto outcome = git_network_with_proxy_fallback(
      folder, args, token ? push_credentials_environment(url, *token) : backup::GitEnvironment{});
  if (!outcome.ok() && token) return core::fail(mask_token(outcome.error(), *token));
  return outcome;
}

core::Status github_push(const std::string& folder, const std::string& branch, const std::string& full_name,
                         const std::string& token) {
  // A refspec in full: a branch named "+main" or "a:b" is a name here, never a force or a
  // destination of its own.
  const std::string ref = "refs/heads/" + branch;
  const std::string url = repo_remote_url(full_name);
  // The commit read before the push is the one it sends, or an older one if the branch moved
  // meanwhile: the record never claims more than GitHub got.
  const auto sent = backup::run_git(folder, {"rev-parse", "-q", "--verify", ref + "^{commit}"});
  const auto pushed =
      github_network_git(folder, url, RemoteUse::Push, {"push", "--no-progress", "-u", url, ref + ":" + ref}, token);
  if (!pushed.ok()) return pushed.failure();
  // A record that cannot be written only leaves the commit marked as not yet on GitHub.
  if (sent.ok()) {
    (void)backup::run_git(folder, {"update-ref", "-m", "update by push", "refs/remotes/origin/" + branch,
                                   std::string(core::trim(sent.value()))});
  }
  return core::ok_status();
}

}  // namespace github
