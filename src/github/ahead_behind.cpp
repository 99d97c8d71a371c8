/*
 * Cuts the text at its first tab and reads both sides with the 32-bit maximum as limit, so the
 * narrowing casts lose nothing: "3\t12" gives {3, 12}.
 */
#include "github/ahead_behind.h"

#include <limits>

#include "github/unsigned_decimal.h"

namespace github {

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_ahead_behind(std::string_view text) {
  const auto tab = text.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  return std::pair{static_cast<std::uint32_t>(parse_unsigned_decimal(text.substr(0, tab), kMax)),
                   static_cast<std::uint32_t>(parse_unsigned_decimal(text.substr(tab + 1), kMax))};
}

}  // namespace github
