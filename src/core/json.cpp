#include "core/json.h"

#include <cstdio>

#include "core/text.h"

namespace core {
namespace {

// Whether arrays and objects nest deeper than `limit`, counted outside strings. The parser reads
// a text's tokens as this scan does up to its first error, so no value it builds, even from a
// text it then refuses, nests deeper than the scan found.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  if (nests_deeper_than(text, kJsonNestingLimit)) {
    return fail("nesting deeper than " + std::to_string(kJsonNestingLimit) + " levels");
  }
  try {
    return Json::parse(text);
  } catch (const Json::exception& error) {
    return fail(error.what());
  }
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_pretty_json_text(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out += '"';
  // Stretches that need no escape are copied whole; only quotes, backslashes and control
  // characters are written as escapes (non-ASCII stays UTF-8), as nlohmann's writer does.
  bool non_ascii = false;
  std::size_t from = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) non_ascii = true;
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text.substr(from, at - from));
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        out += escape;
      }
    }
    from = at + 1;
  }
  out.append(text.substr(from));
  out += '"';
  if (non_ascii && !is_valid_utf8(text)) {
    out.resize(start);
    append_json_string(out, lossy_utf8(text));
  }
}

}  // namespace core
