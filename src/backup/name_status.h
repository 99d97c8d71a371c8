#pragma once
// Entries of git's "--name-status -z" listings: the status letters, a NUL, the path, a NUL; a
// rename or copy names its old and its new path, each ended by a NUL.

#include <optional>
#include <string>

#include "backup/output_lines.h"
#include "core/json.h"

namespace backup {

/// One entry of a name-status listing.
struct NameStatusEntry {
  std::string file;                     ///< the whole path; for a rename or copy the new path
  std::string status;                   ///< git's status letters, trimmed ('M', 'A', 'R100', ...)
  std::optional<std::string> old_file;  ///< a rename's or copy's old path
};

/// The entry as the JSON object {"file", "status"}, with "oldFile" for a rename or copy.
core::Json to_json(const NameStatusEntry& entry);

/// The next entry of the output, empty pieces skipped; none at the end. A status that begins
/// with R or C takes two paths, any other one.
std::optional<NameStatusEntry> parse_name_status_line(NulPieces& pieces);

}  // namespace backup
