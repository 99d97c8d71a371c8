#pragma once
// Entries of "git status --porcelain -z": two status characters, a blank, the path, a NUL; a
// rename or copy is followed by the path it came from, a NUL.

#include <optional>
#include <string>
#include <string_view>

#include "backup/output_lines.h"

namespace backup {

/// One entry of the pending-change list, as views into git's output.
struct PendingFile {
  std::string_view code;  ///< the two status characters, trimmed ("??", "M", "A", "MM", ...)
  std::string_view columns;  ///< the two status characters as git wrote them (index, work tree)
  std::string_view file;  ///< the whole path as git holds it; for a rename or copy the new path
  std::optional<std::string_view> old_file;  ///< a rename's or copy's old path
};

/// The next entry of the output, empty pieces skipped; none at the end. The code is the entry's
/// first two bytes, trimmed (fewer when it is shorter), the path everything from byte 3 on,
/// untouched.
std::optional<PendingFile> parse_porcelain_line(NulPieces& pieces);

/// Whether a path of the entry is no UTF-8: its text (with U+FFFD for the bytes it cannot carry)
/// names no file, so no command can be given the file by it.
bool has_lossy_name(const PendingFile& entry);

/// Appends the entry as the compact JSON object {"code", "file"}, with "lossy" true after them
/// when `lossy` (has_lossy_name), and "oldFile" last for a rename or copy.
void append_pending_json(std::string& out, const PendingFile& entry, bool lossy = false);

}  // namespace backup
