#include "github/url_rewrites.h"

#include <array>
#include <string_view>

#include "core/text.h"

namespace github {
namespace {

// A remote of this name, given for one run only, lets "git remote -v" show what git makes of
// the URL for a fetch and for a push; a remote of the same name in the repository's own
// configuration adds URLs of its own, which are refused like any rewrite.
constexpr std::string_view kProbeRemote = "github-url-check";

std::string use_suffix(RemoteUse use) { return use == RemoteUse::Push ? " (push)" : " (fetch)"; }

std::string rewritten_text(const std::string& url, std::string_view other, RemoteUse use) {
  return "此工作区的 Git 配置（url.*.insteadOf 或 pushInsteadOf）把 " + url + " 改写到了 " + std::string(other) +
         "：为免代码与 GitHub Token 发往别处，" + (use == RemoteUse::Push ? "未推送" : "未拉取") +
         "。请检查该仓库的 .git/config";
}

}  // namespace

backup::GitEnvironment repository_configuration_only() {
  // The user's own files may rewrite GitHub's URLs on purpose (to SSH, say) or name a proxy; the
  // repository's configuration is what anything that writes the workspace can change. A run's
  // own "-c" options still count: git adds them to GIT_CONFIG_PARAMETERS.
  return {{"GIT_CONFIG_NOSYSTEM", "1"},
          {"GIT_CONFIG_GLOBAL", "/dev/null"},
          {"GIT_CONFIG_COUNT", "0"},
          {"GIT_CONFIG_PARAMETERS", ""}};
}

core::Status check_url_not_rewritten(const std::string& folder, const std::string& url, RemoteUse use) {
  const auto listing = backup::run_git(
      folder, {"-c", "remote." + std::string(kProbeRemote) + ".url=" + url, "remote", "-v"},
      repository_configuration_only());
  if (!listing.ok()) return listing.failure();
  const std::string wanted = url + use_suffix(use);
  const std::string other_use = use_suffix(use == RemoteUse::Push ? RemoteUse::Fetch : RemoteUse::Push);
  // A push or fetch to the URL uses a remote named after it when the configuration has one.
  const std::array<std::string, 2> names = {std::string(kProbeRemote), url};
  bool seen = false;
  for (const auto& line : core::output_lines(listing.value())) {
    for (const auto& name : names) {
      if (!core::starts_with(line, name + "\t")) continue;
      const std::string_view rest = std::string_view(line).substr(name.size() + 1);
      if (core::ends_with(rest, other_use)) continue;
      if (rest != wanted) {
        const std::string_view shown =
            core::ends_with(rest, use_suffix(use)) ? rest.substr(0, rest.size() - use_suffix(use).size()) : rest;
        return core::fail(rewritten_text(url, shown, use));
      }
      if (name == kProbeRemote) seen = true;
    }
  }
  if (!seen) return core::fail(rewritten_text(url, "?", use));
  return core::ok_status();
}

}  // namespace github
