#pragma once
// Pieces of git's per-file line-count output ("added<TAB>deleted<TAB>path"), shared by the
// history and the commit file list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backup {

/// The line split at tab characters into at most `max_fields` fields; the last field holds the
/// rest of the line, further tabs included.
std::vector<std::string_view> split_tab_fields(std::string_view line, std::size_t max_fields);

/// The text read as a signed 64-bit decimal number: one optional leading "+" or "-", then
/// digits only, no blanks; none when it does not read or does not fit.
std::optional<std::int64_t> parse_signed_count(std::string_view text);

/// The path under which a numstat path field is looked up: the new path of a rename or copy
/// ("old => new", or the brace form "pre{old => new}post"), else the field itself; trimmed.
std::string numstat_lookup_key(std::string_view path_field);

}  // namespace backup
