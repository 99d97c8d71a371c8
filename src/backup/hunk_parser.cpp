/*
 * Splits a hunk header at its first "+" and reads each half as a start and count, with 1 standing
 * in for whatever cannot be read.
 */
#include "backup/hunk_parser.h"

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "core/text.h"

namespace backup {
namespace {

std::optional<std::uint32_t> parse_unsigned32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> parse_hunk_range(std::string_view text) {
  const auto comma = text.find(',');
  const std::string_view start_piece = text.substr(0, comma);
  std::optional<std::uint32_t> count;
  if (comma != std::string_view::npos) {
    std::string_view rest = text.substr(comma + 1);
    count = parse_unsigned32(rest.substr(0, rest.find(',')));
  }
  // An explicit zero stays: "4,0" gives (4, 0), while "4" gives (4, 1).
  return {parse_unsigned32(start_piece).value_or(1), count.value_or(1)};
}

HunkRange parse_hunk_header(std::string_view line) {
  while (core::starts_with(line, "@@")) line.remove_prefix(2);
  const auto plus = line.find('+');
  const std::string_view before = line.substr(0, plus);
  // Without a "+" the new side is empty and reads as (1, 1).
  std::string_view after =
      plus == std::string_view::npos ? std::string_view{} : line.substr(plus + 1);

  std::string_view old_text = core::trim(before);
  while (!old_text.empty() && old_text.front() == '-') old_text.remove_prefix(1);
  // Drops the closing "@@" and any text after it: "@@ -3,2 +5 @@ int f()" gives 3,2 and 5,1.
  const std::string_view new_text = core::trim(after.substr(0, after.find("@@")));

  HunkRange hunk;
  std::tie(hunk.o, hunk.c) = parse_hunk_range(old_text);
  std::tie(hunk.n, hunk.s) = parse_hunk_range(new_text);
  return hunk;
}

}  // namespace backup
