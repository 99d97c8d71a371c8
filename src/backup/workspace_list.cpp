/*
 * Reads the workspace index from the home folder and turns it into entries, greatest time stamp
 * first. Reading and parsing are separate steps, so the parser works on text alone. A failure in
 * either ends in an empty list, which a caller cannot tell from an index without workspaces.
 */
#include "backup/workspace_list.h"

#include <algorithm>
#include <filesystem>

#include "core/home_dir.h"
#include "core/json.h"
#include "core/text.h"
#include "core/paths.h"
#include "platform/file_read.h"

namespace backup {
namespace {

// A member of the wrong type counts as missing: {"path": 5} gives "", which drops the record,
// while a numeric title only leaves the title empty.
std::string string_member(const core::Json& record, const char* key) {
  if (!record.is_object()) return {};
  const auto found = record.find(key);
  if (found == record.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

}  // namespace

std::vector<WorkspaceEntry> parse_workspace_index(std::string_view text) {
  if (!core::is_valid_utf8(text)) return {};
  const auto parsed = core::parse_json(text);
  if (!parsed.ok() || !parsed->is_object()) return {};
  const core::Json& root = parsed.value();
  const auto tables = root.find("tables");
  if (tables == root.end() || !tables->is_object()) return {};
  const auto workspaces = tables->find("workspaces");
  if (workspaces == tables->end() || !workspaces->is_object()) return {};

  // The object's members are already in ascending byte order of their ids.
  std::vector<WorkspaceEntry> entries;
  for (const auto& [id, record] : workspaces->items()) {
    WorkspaceEntry entry{string_member(record, "path"), string_member(record, "title"),
                         string_member(record, "updatedAt")};
    if (entry.path.empty()) continue;
    entries.push_back(std::move(entry));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const WorkspaceEntry& a, const WorkspaceEntry& b) {
                     // Compared as text: "2024-05-02" comes before "2024-05-01", and an entry
                     // without a stamp goes last.
                     return a.updated_at > b.updated_at;
                   });
  return entries;
}

std::vector<WorkspaceEntry> list_workspaces() {
  const auto text =
      platform::read_whole_file(core::utf8_path(core::kel_home_dir()) / "storages" / "workspace.json");
  if (!text.ok()) return {};
  return parse_workspace_index(*text);
}

}  // namespace backup
