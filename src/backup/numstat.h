#pragma once
// Pieces of git's per-file line-count output ("added<TAB>deleted<TAB>path", NUL-ended with
// "-z"), shared by the history and the commit file list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/output_lines.h"

namespace backup {

/// The line split at tab characters into at most `max_fields` fields; the last field holds the
/// rest of the line, further tabs included.
std::vector<std::string_view> split_tab_fields(std::string_view line, std::size_t max_fields);

/// The text read as a signed 64-bit decimal number: one optional leading "+" or "-", then
/// digits only, no blanks; none when it does not read or does not fit.
std::optional<std::int64_t> parse_signed_count(std::string_view text);

/// One entry of a "--numstat -z" listing, as views into git's output.
struct NumstatEntry {
  std::string_view added;    ///< git's count of added lines, "-" for a binary file
  std::string_view deleted;  ///< the count of deleted lines, "-" for a binary file
  std::string_view file;     ///< the whole path; for a rename or copy the new path
};

/// The next entry of the output; none at the end. A piece with fewer than three tab fields is
/// skipped. A rename's or copy's entry has an empty path field, and its old and new path follow
/// as pieces of their own.
std::optional<NumstatEntry> parse_numstat_entry(NulPieces& pieces);

}  // namespace backup
