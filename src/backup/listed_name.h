#pragma once
// Names as the backup lists give them (the pending list, a commit's or a range's files), read
// back as the paths they stand for. Git quotes unusual names in its lists and a rename names two
// paths; every command that takes a name back from a list reads it here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace backup {

/// The two paths that one name of a list stands for, both from the repository's top folder.
struct ListedPaths {
  std::string committed;  ///< the path at a backup point: the old name of a rename
  std::string work_tree;  ///< the path on disk and in the index: the new name of a rename
  bool renamed() const { return committed != work_tree; }
  bool operator==(const ListedPaths&) const = default;
};

/// A list's name resolved in its repository.
struct ListedFile {
  std::string top;    ///< the repository's top folder, which the paths are read from
  ListedPaths paths;
};

/// The text without git's C-style quoting ("\"a\\tb\"" gives 'a<TAB>b'); none when it is not one
/// well-formed quoted text.
std::optional<std::string> unquote_git_path(std::string_view text);

/// The paths that a list's name stands for: a name that git quoted, unquoted; a rename, written
/// 'old -> new' by the pending list or 'old → new' by the name-status lists, split into its two
/// sides, each unquoted where git quoted it; any other text is one path, unchanged.
ListedPaths parse_listed_name(std::string_view listed);

/// As parse_listed_name, but a text that names something in the work tree at `top` as it stands
/// (a plain path, as a caller may give it) is that one path, unchanged.
ListedPaths listed_paths(const std::string& top, std::string_view listed);

/// Appends "--" and the listed file's paths to a git run's arguments: its one path, or a rename's
/// old and new path, so that git pairs them.
void append_listed_pathspecs(std::vector<std::string>& args, const ListedPaths& paths);

/// The top folder of the work tree that `folder` lies in and the paths `listed` stands for there;
/// git's text when `folder` lies in no work tree.
core::Result<ListedFile> resolve_listed_file(const std::string& folder, std::string_view listed);

}  // namespace backup
