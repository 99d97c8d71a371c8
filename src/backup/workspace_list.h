#pragma once
// The agent server's workspaces, read afresh from its index file on every call.

#include <string>
#include <string_view>
#include <vector>

namespace backup {

/// One workspace as the backup sees it.
struct WorkspaceEntry {
  std::string path;        ///< the workspace folder, never empty
  std::string title;       ///< possibly empty
  std::string updated_at;  ///< the server's time stamp, compared only as text
};

/// The workspaces of an index file's text, by updatedAt greatest first (stable, ties in id
/// order); records without a string path are dropped; anything unreadable gives none.
std::vector<WorkspaceEntry> parse_workspace_index(std::string_view text);

/// The workspaces of "storages/workspace.json" in the agent server home; never fails.
std::vector<WorkspaceEntry> list_workspaces();

}  // namespace backup
