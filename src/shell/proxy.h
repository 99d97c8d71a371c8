#pragma once
// The outbound proxy handed to the node children: found once per process, then kept.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/system_proxy.h"

namespace shell {

/// Where detection looks, in order; passed in so that other ports and settings can be tried.
struct ProxySources {
  /// The value of CV_PROXY, none when unset.
  std::function<std::optional<std::string>()> override_variable;
  /// The desktop's proxy setting, none when it cannot be read.
  std::function<std::optional<platform::SystemProxySetting>()> system_setting;
  /// Local proxy ports probed on 127.0.0.1, in order.
  std::vector<std::uint16_t> probe_ports;
  /// True when a connection to 127.0.0.1:port is accepted within the probe's time.
  std::function<bool(std::uint16_t port)> probe;
};

/// The real sources: CV_PROXY, the system setting, the ports 7897, 7890, 1080, 8888, 10808,
/// 10809 with 120 ms each.
ProxySources system_proxy_sources();

/// A proxy URL from a setting's text: trimmed; none when empty; unchanged with "://";
/// "socks=" becomes "socks5://"; anything else gets "http://".
std::optional<std::string> normalize_proxy(std::string_view text);

/// The answer of an enabled setting: a list's "https=" entry first, else its "http=" entry,
/// else the whole server text; none when disabled or unusable.
std::optional<std::string> proxy_from_setting(const platform::SystemProxySetting& setting);

/// Runs the detection over the sources: CV_PROXY when set (blank switches detection off), then
/// the system setting, then the probe.
std::optional<std::string> detect_system_proxy(const ProxySources& sources);

/// A detection run at most once: the first get() runs it over the sources, concurrent first
/// callers wait for that run, and every call returns a copy of the kept answer.
class KeptProxy {
 public:
  explicit KeptProxy(ProxySources sources) : sources_(std::move(sources)) {}
  /// The kept answer, detected on the first call.
  std::optional<std::string> get();

 private:
  ProxySources sources_;
  std::once_flag once_;
  std::optional<std::string> answer_;
};

/// The process's proxy: detected over the real sources on the first call (concurrent first
/// callers wait for that one detection), then the kept answer.
std::optional<std::string> detected_proxy();

/// The URL with the password of its user part (from the first ":" after the scheme to the last
/// "@") replaced by "***", for showing it.
std::string mask_proxy_password(std::string_view url);

/// The proxy variables (HTTPS_PROXY ... NODE_USE_ENV_PROXY) for `proxy`, in their fixed order.
std::vector<std::pair<std::string, std::string>> proxy_variables(const std::string& proxy);

/// With a proxy: adds its variables to a child that is being prepared and prints the notice
/// "[desktop-tandrel] 注入出站代理 {url}" (password masked); without one changes and prints nothing.
void add_proxy_env(platform::ProcessSpec& spec, const std::optional<std::string>& proxy);

/// add_proxy_env with the process's detected_proxy().
void inject_proxy_env(platform::ProcessSpec& spec);

}  // namespace shell
