#include "github/push.h"

#include "core/base64.h"
#include "github/network_git.h"
#include "github/repo_names.h"
#include "github/reply_text.h"

namespace github {

backup::GitEnvironment push_credentials_environment(const std::string& token) {
  return {{"GIT_CONFIG_COUNT", "2"},
          {"GIT_CONFIG_KEY_0", "credential.helper"},
          {"GIT_CONFIG_VALUE_0", ""},
          {"GIT_CONFIG_KEY_1", "http.extraHeader"},
          {"GIT_CONFIG_VALUE_1", "Authorization: Basic " + core::base64_encode("x-access-token:" + token)},
          {"GIT_TERMINAL_PROMPT", "0"}};
}

core::Status github_push(const std::string& folder, const std::string& branch, const std::string& full_name,
                         const std::string& token) {
  const auto pushed = git_network_with_proxy_fallback(
      folder, {"push", "--no-progress", "-u", repo_remote_url(full_name), branch}, push_credentials_environment(token));
  if (!pushed.ok()) return core::fail(mask_token(pushed.error(), token));
  return core::ok_status();
}

}  // namespace github
