#pragma once
// The lenient reading of a count that curl and git print.

#include <cstdint>
#include <string_view>

namespace github {

/// The text trimmed of Unicode white space, read as an optional "+" and then only decimal
/// digits; 0 for anything else (empty, a lone sign, "-", another character) and for a value
/// above `max`.
std::uint64_t parse_unsigned_decimal(std::string_view text, std::uint64_t max);

}  // namespace github
