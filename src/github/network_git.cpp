#include "github/network_git.h"

#include <algorithm>

namespace github {

bool is_network_error(std::string_view error_text) {
  std::string lower(error_text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  return std::any_of(kNetworkErrorMarkers.begin(), kNetworkErrorMarkers.end(),
                     [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

core::Status git_network_with_proxy_fallback(const std::string& folder, const std::vector<std::string>& args,
                                             const backup::GitEnvironment& extra_env) {
  core::Status outcome = core::ok_status();
  for (const std::string_view proxy : kGitProxyFallbackList) {
    std::vector<std::string> attempt;
    if (!proxy.empty()) attempt = {"-c", "http.proxy=" + std::string(proxy)};
    attempt.insert(attempt.end(), args.begin(), args.end());
    const auto run = backup::run_git(folder, attempt, extra_env);
    if (run.ok()) return core::ok_status();
    outcome = run.failure();
    if (!is_network_error(run.error())) return outcome;
  }
  return outcome;
}

}  // namespace github
