#pragma once
// JSON texts built by the program: compact, keys of every object in ascending order.

#include <nlohmann/json.hpp>
#include <string>

namespace core {

/// nlohmann's default object keeps its keys sorted, which is the order every reply needs.
using Json = nlohmann::json;

/// The value as compact JSON text; non-ASCII written as UTF-8, invalid UTF-8 replaced.
std::string to_json_text(const Json& value);

/// The value as JSON text indented by two blanks (used by the one file written that way).
std::string to_pretty_json_text(const Json& value);

}  // namespace core
