#include "platform/system_proxy.h"

#include <vector>

#include "core/text.h"

namespace platform {
namespace {

// The white-space-separated tokens of a line; white space is any Unicode white space.
std::vector<std::string> tokens(std::string_view line) {
  std::vector<std::string> result;
  std::string current;
  std::size_t at = 0;
  while (at < line.size()) {
    // One code point: a lead byte and its continuation bytes.
    std::size_t end = at + 1;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
    const std::string_view code_point = line.substr(at, end - at);
    if (core::trim(code_point).empty()) {
      if (!current.empty()) result.push_back(std::move(current));
      current.clear();
    } else {
      current.append(code_point);
    }
    at = end;
  }
  if (!current.empty()) result.push_back(std::move(current));
  return result;
}

// The value of a "name type value" line of reg's output: its last token. A line of only a name
// and a type holds an empty value, and the type name is no value.
std::optional<std::string> value_of(std::string_view line) {
  const auto parts = tokens(line);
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
