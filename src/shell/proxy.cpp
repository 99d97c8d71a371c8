/*
 * Finds the outbound proxy and passes it to child processes as environment variables. Detection
 * tries the override variable, then the system setting, then local ports, and brings setting texts
 * into URL form through normalize_proxy. KeptProxy runs this once and keeps the answer, so a proxy
 * changed later is not noticed until the process restarts. inject_proxy_env joins the two halves,
 * and the notice it prints goes through mask_proxy_password first.
 */
#include "shell/proxy.h"

#include <cstdio>
#include <mutex>

#include "core/home_dir.h"
#include "core/text.h"
#include "platform/net.h"

namespace shell {

std::optional<std::string> normalize_proxy(std::string_view text) {
  const std::string_view trimmed = core::trim(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.find("://") != std::string_view::npos) return std::string(trimmed);
  if (core::starts_with(trimmed, "socks=")) return "socks5://" + std::string(trimmed.substr(6));
  return "http://" + std::string(trimmed);
}

std::optional<std::string> proxy_from_setting(const platform::SystemProxySetting& setting) {
  if (!setting.enabled || !setting.server) return std::nullopt;
  const std::string& server = *setting.server;
  // Without "=" the text is one address rather than a list by scheme.
  if (server.find('=') == std::string::npos) return normalize_proxy(server);

  std::vector<std::string_view> entries;
  std::string_view rest = server;
  while (true) {
    const auto semicolon = rest.find(';');
    // With no semicolon left, the count is npos and substr takes the whole rest as the last entry.
    // The views point into `setting`, which outlives them.
    entries.push_back(rest.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  // The first entry of the preferred scheme decides; an empty rest gives no answer.
  for (std::string_view prefix : {"https=", "http="}) {
    for (std::string_view entry : entries) {
      if (core::starts_with(entry, prefix)) return normalize_proxy(entry.substr(prefix.size()));
    }
  }
  return std::nullopt;
}

std::optional<std::string> detect_system_proxy(const ProxySources& sources) {
  if (sources.override_variable) {
    // A value that is present decides alone: if it trims to nothing, the result is no proxy and
    // the later sources are not asked.
    if (auto value = sources.override_variable()) return normalize_proxy(*value);
  }
  if (sources.system_setting) {
    if (auto setting = sources.system_setting()) {
      // Unlike the override, a setting without a usable answer falls through to the probe.
      if (auto answer = proxy_from_setting(*setting)) return answer;
    }
  }
  for (const std::uint16_t port : sources.probe_ports) {
    if (sources.probe && sources.probe(port)) return "http://127.0.0.1:" + std::to_string(port);
  }
  return std::nullopt;
}

ProxySources system_proxy_sources() {
  ProxySources sources;
  sources.override_variable = [] { return core::environment_text("CV_PROXY"); };
  sources.system_setting = platform::read_system_proxy_setting;
  sources.probe_ports = {7897, 7890, 1080, 8888, 10808, 10809};
  sources.probe = [](std::uint16_t port) {
    return platform::tcp_connect("127.0.0.1", port, std::chrono::milliseconds(120)).ok();
  };
  return sources;
}

std::optional<std::string> KeptProxy::get() {
  // If detection throws, call_once leaves the flag unset and the next call tries again. Once it
  // has finished, answer_ is not written again, so the copy below needs no lock.
  std::call_once(once_, [this] { answer_ = detect_system_proxy(sources_); });
  return answer_;
}

std::optional<std::string> detected_proxy() {
  static KeptProxy kept(system_proxy_sources());
  return kept.get();
}

std::string mask_proxy_password(std::string_view url) {
  const auto scheme_end = url.find("://");
  const std::size_t user_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  // A password as it is typed into a proxy setting may hold "/", "?" or "#" too: the user part
  // ends only at the last "@", and everything from its first ":" to there is hidden.
  const auto at = url.rfind('@');
  if (at == std::string_view::npos || at < user_start) return std::string(url);
  const auto colon = url.substr(user_start, at - user_start).find(':');
  if (colon == std::string_view::npos) return std::string(url);
  std::string masked(url.substr(0, user_start + colon + 1));
  masked += "***";
  masked += url.substr(at);
  return masked;
}

std::vector<std::pair<std::string, std::string>> proxy_variables(const std::string& proxy) {
  std::vector<std::pair<std::string, std::string>> variables;
  // Both spellings are set because programs differ in which case they read.
  for (const char* name :
       {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
    variables.emplace_back(name, proxy);
  }
  // Keeps loopback connections direct instead of sending them through the proxy.
  variables.emplace_back("NO_PROXY", "localhost,127.0.0.1,::1");
  variables.emplace_back("no_proxy", "localhost,127.0.0.1,::1");
  variables.emplace_back("NODE_USE_ENV_PROXY", "1");
  return variables;
}

void add_proxy_env(platform::ProcessSpec& spec, const std::optional<std::string>& proxy) {
  if (!proxy) return;
  std::printf("[desktop-tandrel] 注入出站代理 %s\n", mask_proxy_password(*proxy).c_str());
  std::fflush(stdout);
  for (auto& variable : proxy_variables(*proxy)) spec.env_set.push_back(std::move(variable));
}

void inject_proxy_env(platform::ProcessSpec& spec) { add_proxy_env(spec, detected_proxy()); }

}  // namespace shell
