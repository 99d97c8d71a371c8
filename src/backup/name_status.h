#pragma once
// Lines of git's "--name-status" listings: status letters, a tab, the path (or two for a rename).

#include <optional>
#include <string>

#include "backup/output_lines.h"
#include "core/json.h"

namespace backup {

/// One entry of a name-status listing.
struct NameStatusEntry {
  std::string file;      ///< the path, or 'old → new' for a rename or copy
  std::string status;    ///< git's status letters, trimmed ('M', 'A', 'D', 'R100', ...)
  std::string new_path;  ///< the path as given, or for a rename or copy the new path trimmed
};

/// The entry as the JSON object {"file", "status"}.
core::Json to_json(const NameStatusEntry& entry);

/// The next entry of the output, blank lines skipped; none at the end.
std::optional<NameStatusEntry> parse_name_status_line(OutputLines& lines);

}  // namespace backup
