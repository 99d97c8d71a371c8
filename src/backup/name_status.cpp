/*
 * Reads one entry at a time from a NUL-separated listing and turns an entry into JSON. The
 * position lives in the caller's NulPieces, so a call must take exactly its entry's pieces or the
 * next call starts out of step.
 */
#include "backup/name_status.h"

#include "core/text.h"

namespace backup {

core::Json to_json(const NameStatusEntry& entry) {
  core::Json json{{"file", entry.file}, {"status", entry.status}};
  if (entry.old_file) json["oldFile"] = *entry.old_file;
  return json;
}

std::optional<NameStatusEntry> parse_name_status_line(NulPieces& pieces) {
  auto status = pieces.next();
  while (status && status->empty()) status = pieces.next();
  if (!status) return std::nullopt;
  NameStatusEntry entry;
  entry.status = std::string(core::trim(*status));
  const auto path = pieces.next();
  if (!path) return entry;
  entry.file = std::string(*path);
  // For "R100", "a", "b", "a" is first read as file and moves to old_file once "b" follows.
  if (entry.status.starts_with('R') || entry.status.starts_with('C')) {
    if (const auto new_path = pieces.next()) {
      entry.old_file = std::move(entry.file);
      entry.file = std::string(*new_path);
    }
  }
  return entry;
}

}  // namespace backup
