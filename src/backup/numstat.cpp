#include "backup/numstat.h"

#include <limits>

#include "core/text.h"

namespace backup {

std::vector<std::string_view> split_tab_fields(std::string_view line, std::size_t max_fields) {
  std::vector<std::string_view> fields;
  if (max_fields == 0) return fields;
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
    if (value < (lowest + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == lowest) return std::nullopt;
    value = -value;
  }
  return value;
}

std::string numstat_lookup_key(std::string_view path_field) {
  const std::string_view field = core::trim(path_field);
  constexpr std::string_view arrow = " => ";
  const auto arrow_at = field.find(arrow);
  if (arrow_at == std::string_view::npos) return std::string(field);

  const auto open = field.rfind('{', arrow_at);
  const auto close = field.find('}', arrow_at + arrow.size());
  if (open == std::string_view::npos || close == std::string_view::npos) {
    return std::string(field.substr(arrow_at + arrow.size()));
  }
  // Brace form: shared beginning, {old => new}, shared end.
  const std::string_view prefix = field.substr(0, open);
  const std::string_view new_part =
      field.substr(arrow_at + arrow.size(), close - (arrow_at + arrow.size()));
  std::string_view suffix = field.substr(close + 1);
  // "{a => }/x" means the file left folder a: the end's leading "/" would double up.
  if (new_part.empty() && !suffix.empty() && suffix.front() == '/') suffix.remove_prefix(1);
  std::string key;
  key.reserve(prefix.size() + new_part.size() + suffix.size());
  key.append(prefix).append(new_part).append(suffix);
  return key;
}

}  // namespace backup
