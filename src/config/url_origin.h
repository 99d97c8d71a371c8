#pragma once
// The origin (scheme, host, port) of a URL, read by the rules that browsers use.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace config {

/// Scheme and host in lower case; port made explicit (the scheme's default when none is given).
struct UrlOrigin {
  std::string scheme;
  std::string host;  ///< an IPv6 address keeps its brackets
  std::uint16_t port = 0;
  bool operator==(const UrlOrigin&) const = default;
};

/// The origin of an absolute URL with a network scheme (http, https, ws, wss, ftp); fails for
/// other schemes, a missing or malformed host, a bad port and for white space or control bytes.
core::Result<UrlOrigin> parse_url_origin(std::string_view url);

}  // namespace config
