/*
 * Builds a count digit by digit, so a result of 0 means either a real zero or rejected text.
 */
#include "github/unsigned_decimal.h"

#include "core/text.h"

namespace github {

std::uint64_t parse_unsigned_decimal(std::string_view text, std::uint64_t max) {
  std::string_view digits = core::trim(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // With max 255, 25 followed by 6 is refused, as (255 - 6) / 10 is 24; testing first keeps the
    // multiplication from wrapping.
    if (value > (max - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace github
