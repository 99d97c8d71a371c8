#include "platform/system_proxy.h"

#include <vector>

#include "core/text.h"

namespace platform {
namespace {

// The value of a "name type value" line of reg's output: its last token. A line of only a name
// and a type holds an empty value, and the type name is no value.
std::optional<std::string> value_of(std::string_view line) {
  const auto parts = core::split_at_white_space(line);
  if (parts.size() < 3) return std::nullopt;
  return parts.back();
}

}  // namespace

SystemProxySetting parse_reg_proxy_output(std::string_view output) {
  SystemProxySetting setting;
  for (const auto& line : core::output_lines(core::lossy_utf8(output))) {
    if (line.find("ProxyEnable") != std::string::npos) {
      setting.enabled = value_of(line) == "0x1";
    } else if (line.find("ProxyServer") != std::string::npos) {
      setting.server = value_of(line);
    }
  }
  return setting;
}

}  // namespace platform
