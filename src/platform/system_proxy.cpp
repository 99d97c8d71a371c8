#include "platform/system_proxy.h"

#include <vector>

#include "core/text.h"

namespace platform {
namespace {

// The last white-space-separated token of a line; none for a blank line.
std::optional<std::string> last_token(std::string_view line) {
  auto parts = core::split_at_white_space(line);
  if (parts.empty()) return std::nullopt;
  return std::move(parts.back());
}

// The server of a "name type value" line of reg's output: its last token. A line of only a
// name and a type holds an empty value, and the type name is no server.
std::optional<std::string> server_of(std::string_view line) {
  auto parts = core::split_at_white_space(line);
  if (parts.size() < 3) return std::nullopt;
  return std::move(parts.back());
}

}  // namespace

SystemProxySetting parse_reg_proxy_output(std::string_view output) {
  SystemProxySetting setting;
  for (const auto& line : core::output_lines(core::lossy_utf8(output))) {
    if (line.find("ProxyEnable") != std::string::npos) {
      // Only the last token counts here: "0x1" switches the proxy on.
      setting.enabled = last_token(line) == "0x1";
    } else if (line.find("ProxyServer") != std::string::npos) {
      setting.server = server_of(line);
    }
  }
  return setting;
}

}  // namespace platform
