/*
 * Reduces a URL to scheme, host and port in one normal form, so that two origins can be compared
 * field by field. parse_url_origin() cuts the text from left to right into scheme, authority and
 * port, and leaves path, query and fragment unread. parse_host() decodes and lowers the host, and
 * passes it to canonical_ipv4() when ends_in_number() says it must be an address. The first broken
 * rule ends the parse with a failure, and no state is kept between calls.
 */
#include "config/url_origin.h"

#include <array>
#include <optional>
#include <vector>

namespace config {
namespace {

// Doubles as the list of accepted schemes: parse_url_origin() refuses a scheme that has no port
// here.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && lower(part[1]) == 'x') {
    base = 16;
    part.remove_prefix(2);
    // A bare "0x" counts as zero.
    if (part.empty()) return 0;
  } else if (part.size() >= 2 && part[0] == '0') {
    // Base 8 makes "010" the value 8 and refuses "08"; a lone "0" stays decimal.
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Stopping here keeps a long run of digits from overflowing `value`. The returned 2^32 is at
    // or above every limit that canonical_ipv4() sets, so the address is refused there.
    if (value > 0xFFFFFFFFull) return std::uint64_t{0x100000000ull};  // too large, reported below
  }
  return value;
}

// Decides by the last label alone, after dropping one trailing dot. "a.09" therefore counts as an
// address and fails as bad octal instead of passing as a name.
bool ends_in_number(std::string_view host) {
  std::string_view last = host;
  if (!last.empty() && last.back() == '.') last.remove_suffix(1);
  const auto dot = last.rfind('.');
  if (dot != std::string_view::npos) last = last.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  if (last.size() >= 2 && last[0] == '0' && lower(last[1]) == 'x') {
    for (char c : last.substr(2)) {
      if (hex_value(c) < 0) return false;
    }
    return true;
  }
  return false;
}

// A host whose last label is a number is an IPv4 address in one of its short forms; it is
// written back in the dotted form so that "0x7f.1" and "127.0.0.1" compare equal.
core::Result<std::string> canonical_ipv4(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = host.find('.', start);
    const auto part = parse_ipv4_number(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!part) return core::fail("invalid IPv4 address");
    parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 4) return core::fail("invalid IPv4 address");
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) return core::fail("invalid IPv4 address");
  }
  // The last part fills all the bytes that the earlier parts leave: with one part it may reach
  // 2^32 - 1, with two 2^24 - 1, with four 255. The check for more than four parts must come
  // first, or the shift count would go wrong.
  const std::uint64_t limit = 1ull << (8 * (5 - parts.size()));
  if (parts.back() >= limit) return core::fail("invalid IPv4 address");
  std::uint64_t address = parts.back();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) address += parts[i] << (8 * (3 - i));
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text += '.';
    text += std::to_string((address >> shift) & 0xFF);
  }
  return text;
}

core::Result<std::string> parse_host(std::string_view raw) {
  if (raw.empty()) return core::fail("empty host");
  if (raw.front() == '[') {
    if (raw.back() != ']' || raw.size() < 3) return core::fail("invalid IPv6 address");
    std::string host = "[";
    for (char c : raw.substr(1, raw.size() - 2)) {
      if (!(hex_value(c) >= 0 || c == ':' || c == '.')) return core::fail("invalid IPv6 address");
      host += lower(c);
    }
    return host + "]";
  }
  std::string host;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      if (i + 2 >= raw.size() || hex_value(raw[i + 1]) < 0 || hex_value(raw[i + 2]) < 0) {
        return core::fail("invalid percent escape in host");
      }
      // The decoded character goes through the same checks as a plain one: "%41" becomes "a",
      // while "%2F" and "%25" are refused as forbidden characters.
      c = static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
    }
    const auto byte = static_cast<unsigned char>(c);
    // Names beyond ASCII would need IDNA mapping; none of ours has them, so they never match.
    if (byte <= 0x20 || byte >= 0x7F) return core::fail("unsupported character in host");
    constexpr std::string_view forbidden = "#%/:<>?@[\\]^|";
    if (forbidden.find(c) != std::string_view::npos) return core::fail("forbidden character in host");
    host += lower(c);
  }
  if (ends_in_number(host)) return canonical_ipv4(host);
  return host;
}

}  // namespace

core::Result<UrlOrigin> parse_url_origin(std::string_view url) {
  for (char c : url) {
    // The cast keeps bytes from 0x80 up from counting as negative, and so as controls, where char
    // is signed. They may stand in a path; parse_host() refuses them in a host.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return core::fail("white space or control in URL");
  }
  const auto colon = url.find(':');
  // "localhost:8080" passes this test with "localhost" as its scheme and fails below for want of a
  // default port.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return core::fail("no scheme");
  UrlOrigin origin;
  for (char c : url.substr(0, colon)) {
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return core::fail("invalid scheme");
    origin.scheme += lower(c);
  }
  const auto fallback_port = default_port(origin.scheme);
  if (!fallback_port) return core::fail("no network origin for scheme " + origin.scheme);

  // Network schemes treat any run of "/" and "\" after the colon as the authority's start,
  // and "\" like "/" as its end.
  std::string_view rest = url.substr(colon + 1);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host_text = authority;
  std::optional<std::string_view> port_text;
  // The search for the port starts at the closing bracket, because an IPv6 address has colons of
  // its own: in "[::1]:8080" it finds the one before 8080.
  const auto bracket = authority.find(']');
  const auto port_colon = authority.find(':', bracket == std::string_view::npos ? 0 : bracket);
  if (port_colon != std::string_view::npos) {
    host_text = authority.substr(0, port_colon);
    port_text = authority.substr(port_colon + 1);
  }
  auto host = parse_host(host_text);
  if (!host.ok()) return host.failure();
  origin.host = std::move(host.value());

  origin.port = *fallback_port;
  if (port_text && !port_text->empty()) {
    std::uint32_t port = 0;
    for (char c : *port_text) {
      if (!is_digit(c)) return core::fail("invalid port");
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so `port` cannot overflow however many digits follow.
      if (port > 65535) return core::fail("port out of range");
    }
    origin.port = static_cast<std::uint16_t>(port);
  }
  return origin;
}

}  // namespace config
