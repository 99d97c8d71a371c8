#pragma once
// Names as the backup lists give them (the pending list, a commit's or a range's files), taken
// back as the paths they are. A list gives every name whole, as git holds it, and a rename or
// copy as its two paths; a page sends them back as it got them: "file", and "oldFile" for a
// rename. Every command that takes a name back reads it here.

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell/command.h"

namespace backup {

/// The two paths that one name of a list stands for, both from the repository's top folder.
struct ListedPaths {
  std::string committed;  ///< the path at a backup point: the old path of a rename
  std::string work_tree;  ///< the path on disk and in the index: the new path of a rename
  bool renamed() const { return committed != work_tree; }
  bool operator==(const ListedPaths&) const = default;
};

/// A list's name resolved in its repository.
struct ListedFile {
  std::string top;    ///< the repository's top folder, which the paths are read from
  ListedPaths paths;
};

/// The paths of `file`, or of a rename from `old_file` to `file`; both taken as they are.
ListedPaths listed_paths(const std::string& file, const std::optional<std::string>& old_file);

/// A command's name arguments: "file" and the optional "oldFile" (missing, null or empty: none).
core::Result<ListedPaths> read_listed_paths(const shell::CommandArgs& args);

/// Appends "--" and the listed file's paths to a git run's arguments: its one path, or a rename's
/// old and new path, so that git pairs them.
void append_listed_pathspecs(std::vector<std::string>& args, const ListedPaths& paths);

/// The top folder of the work tree that `folder` lies in, with the paths; git's text when
/// `folder` lies in no work tree.
core::Result<ListedFile> resolve_listed_file(const std::string& folder, const ListedPaths& paths);

}  // namespace backup
