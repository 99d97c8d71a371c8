/*
 * Cuts git's line-count records into views and reads signed decimal numbers without overflow.
 * Entries are drawn from the caller's NulPieces, and their views hold only as long as the text
 * under it.
 */
#include "backup/numstat.h"

#include <limits>

namespace backup {

std::vector<std::string_view> split_tab_fields(std::string_view line, std::size_t max_fields) {
  std::vector<std::string_view> fields;
  if (max_fields == 0) return fields;
  // One field is held back for the rest: with a maximum of 3, "1\t2\ta\tb" gives "1", "2" and
  // "a\tb", so a tab inside a path survives.
  while (fields.size() + 1 < max_fields) {
    const auto tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

std::optional<std::int64_t> parse_signed_count(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the most negative value still fits.
  constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined. At -922337203685477580 a
    // digit 8 still fits and gives the lowest value, while a 9 is refused.
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The lowest value has no positive counterpart, so 9223372036854775808 reads only with a minus
    // sign.
    if (value == lowest) return std::nullopt;
    value = -value;
  }
  return value;
}

std::optional<NumstatEntry> parse_numstat_entry(NulPieces& pieces) {
  while (const auto piece = pieces.next()) {
    const auto fields = split_tab_fields(*piece, 3);
    if (fields.size() < 3) continue;
    NumstatEntry entry{fields[0], fields[1], fields[2]};
    if (entry.file.empty()) {
      (void)pieces.next();  // the old path
      entry.file = pieces.next().value_or(std::string_view{});
    }
    return entry;
  }
  return std::nullopt;
}

}  // namespace backup
