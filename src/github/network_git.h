#pragma once
// Git runs that need the network: a failure that looks like a network failure is tried again
// through a fixed list of local proxy ports.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "backup/git_runner.h"
#include "core/result.h"

namespace github {

/// The attempts of one network git run: no proxy (empty), then three local proxy ports.
inline constexpr std::array<std::string_view, 4> kGitProxyFallbackList = {
    "", "http://127.0.0.1:7897", "http://127.0.0.1:7890", "http://127.0.0.1:10809"};

/// Lower-case texts whose presence in git's error text marks a network failure.
inline constexpr std::array<std::string_view, 10> kNetworkErrorMarkers = {
    "unable to access", "connection", "timed out", "timeout", "reset",
    "ssl", "failed to connect", "could not resolve", "10054", "10060"};

/// git's own low-speed limit, carried in the environment of every network run (each attempt): a
/// transfer that moves less than 1 byte a second over 120 seconds ends with git's error text, so
/// that a dead connection cannot hold a command for ever, while a server that checks a large
/// pushed pack in silence (the push shows no progress) is waited for.
backup::GitEnvironment git_low_speed_environment();

/// True when the error text, lower-cased, holds one of kNetworkErrorMarkers.
bool is_network_error(std::string_view error_text);

/// Runs git in `folder` with `args` (the low-speed limit and `extra_env` beside the runner's
/// fixed environment) for each entry of kGitProxyFallbackList in turn ("-c http.proxy=…" before
/// the arguments), until one succeeds or fails without a network marker. Success with the
/// output of the successful attempt; failure with the error text of the attempt that ended the
/// run, unchanged, except when all four failed for a network reason: then the direct attempt's
/// text, a line feed, "又经本机代理 {the proxies, joined by "、"} 重试，均失败；最后一次：" and the
/// last attempt's text (the last one's alone when both texts are the same).
backup::GitRunResult git_network_with_proxy_fallback(const std::string& folder, const std::vector<std::string>& args,
                                             const backup::GitEnvironment& extra_env);

}  // namespace github
