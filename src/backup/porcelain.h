#pragma once
// Lines of "git status --porcelain": two status characters, a blank, the path.

#include <optional>
#include <string>
#include <string_view>

#include "backup/output_lines.h"
#include "core/json.h"

namespace backup {

/// One entry of the pending-change list.
struct PendingFile {
  std::string code;  ///< the two-character status field, trimmed ("??", "M", "A", "MM", ...)
  std::string file;  ///< the rest from byte 3 on, trimmed; 'old -> new' for a rename, quoting kept
};

/// The entry as the JSON object {"code", "file"}.
core::Json to_json(const PendingFile& entry);

/// A pending entry as views into its line.
struct PendingFileView {
  std::string_view code;
  std::string_view file;
};

/// The entry of one non-blank line: the trimmed first two bytes and the trimmed rest from byte 3
/// on. The line must be valid UTF-8.
PendingFileView parse_porcelain_entry(std::string_view line);

/// Appends the entry as the compact JSON object {"code", "file"}, as to_json writes it.
void append_pending_json(std::string& out, const PendingFileView& entry);

/// The next entry of the output, blank lines skipped; none at the end.
std::optional<PendingFile> parse_porcelain_line(OutputLines& lines);

}  // namespace backup
