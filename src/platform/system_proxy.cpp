#include "platform/system_proxy.h"

#include "core/text.h"

namespace platform {
namespace {

// The last white-space-separated token of a line (empty for a blank line).
std::string last_token(std::string_view line) {
  const std::string_view trimmed = core::trim_end(line);
  std::size_t start = trimmed.size();
  while (start > 0) {
    // Step back over one code point and stop at white space.
    std::size_t begin = start - 1;
    while (begin > 0 && (static_cast<unsigned char>(trimmed[begin]) & 0xC0) == 0x80) --begin;
    if (!core::trim(trimmed.substr(begin, start - begin)).size()) break;
    start = begin;
  }
  return std::string(trimmed.substr(start));
}

}  // namespace

SystemProxySetting parse_reg_proxy_output(std::string_view output) {
  SystemProxySetting setting;
  for (const auto& line : core::output_lines(output)) {
    if (line.find("ProxyEnable") != std::string::npos) {
      setting.enabled = last_token(line) == "0x1";
    } else if (line.find("ProxyServer") != std::string::npos) {
      setting.server = last_token(line);
    }
  }
  return setting;
}

}  // namespace platform
