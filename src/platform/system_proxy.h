#pragma once
// The desktop's own outbound proxy setting: the registry's Internet Settings on Windows,
// GSettings (org.gnome.system.proxy) on Linux.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// The proxy setting as the system keeps it: whether it is switched on and its server text
/// (one "host:port", or a list "scheme=host:port;..." as the registry writes it).
struct SystemProxySetting {
  bool enabled = false;
  std::optional<std::string> server;
};

/// Reads the current user's setting; none when it cannot be read (no registry tool, no schema)
/// or, on Linux, when the desktop's proxy mode is not "manual".
std::optional<SystemProxySetting> read_system_proxy_setting();

/// The setting found in the printed output of "reg query ...\Internet Settings" (decoded as
/// UTF-8, invalid bytes replaced): the last ProxyEnable line decides (enabled exactly when its
/// last token is "0x1"), the last ProxyServer line gives its last token as the server text
/// (none when the line holds no value after its type).
SystemProxySetting parse_reg_proxy_output(std::string_view output);

}  // namespace platform
