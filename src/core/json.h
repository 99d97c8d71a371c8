#pragma once
// JSON texts built by the program: compact, keys of every object in ascending order.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace core {

/// nlohmann's default object keeps its keys sorted, which is the order every reply needs.
using Json = nlohmann::json;

/// Deepest nesting of arrays and objects that parse_json accepts: far above any real answer, and
/// far below what the value's copies, comparisons and writers (all recursive) can take.
inline constexpr std::size_t kJsonNestingLimit = 512;

/// Parses one JSON text from outside (a child, a file, the agent server, GitHub, a page): the
/// value, or a failure with the parser's message (its exception text), or "nesting deeper than
/// 512 levels" when arrays and objects nest deeper than kJsonNestingLimit.
Result<Json> parse_json(std::string_view text);

/// The value as compact JSON text; non-ASCII written as UTF-8, invalid UTF-8 replaced.
std::string to_json_text(const Json& value);

/// Appends `text` as one JSON string, escaped exactly as to_json_text escapes it (for texts that
/// are not valid UTF-8: as to_json_text escapes their lossy_utf8 form). For replies too large to
/// build as a Json value first.
void append_json_string(std::string& out, std::string_view text);

/// The value as JSON text indented by two blanks (used by the one file written that way).
std::string to_pretty_json_text(const Json& value);

}  // namespace core
