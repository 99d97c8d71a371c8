#include "github/network_git.h"

#include <algorithm>

namespace github {

backup::GitEnvironment git_low_speed_environment() {
  return {{"GIT_HTTP_LOW_SPEED_LIMIT", "1"}, {"GIT_HTTP_LOW_SPEED_TIME", "120"}};
}

bool is_network_error(std::string_view error_text) {
  std::string lower(error_text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  return std::any_of(kNetworkErrorMarkers.begin(), kNetworkErrorMarkers.end(),
                     [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

namespace {

// The failure after every attempt failed for a network reason: the direct attempt's cause first
// (an offline machine's "could not resolve host", not a proxy the user never set up), then the
// proxies that were tried and the last one's words.
std::string all_attempts_failed_text(const std::string& direct, const std::string& last) {
  if (direct == last) return last;
  std::string proxies;
  for (const std::string_view proxy : kGitProxyFallbackList) {
    if (proxy.empty()) continue;
    if (!proxies.empty()) proxies += "、";
    proxies += proxy;
  }
  return direct + "\n又经本机代理 " + proxies + " 重试，均失败；最后一次：" + last;
}

}  // namespace

backup::GitRunResult git_network_with_proxy_fallback(const std::string& folder, const std::vector<std::string>& args,
                                                     const backup::GitEnvironment& extra_env) {
  backup::GitEnvironment environment = git_low_speed_environment();
  environment.insert(environment.end(), extra_env.begin(), extra_env.end());
  backup::GitRunResult outcome = core::fail(std::string());
  std::string direct_error;
  for (const std::string_view proxy : kGitProxyFallbackList) {
    std::vector<std::string> attempt;
    if (!proxy.empty()) attempt = {"-c", "http.proxy=" + std::string(proxy)};
    attempt.insert(attempt.end(), args.begin(), args.end());
    outcome = backup::run_git(folder, attempt, environment);
    if (outcome.ok() || !is_network_error(outcome.error())) return outcome;
    if (proxy.empty()) direct_error = outcome.error();
  }
  return core::fail(all_attempts_failed_text(direct_error, outcome.error()));
}

}  // namespace github
