#pragma once
// The files of one commit as "ls-tree -r" lists them, and how the work tree's files compare with
// them: what a restore to that commit writes.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/result.h"

namespace backup {

/// One file of a commit: its mode ("100644", "120000", "160000", ...) and its object id.
struct TreeEntry {
  std::string mode;
  std::string id;
};

/// Every file of a commit by its path from the top (raw bytes), in git's order.
using TreeListing = std::map<std::string, TreeEntry>;

/// The files of `commit` in the repository at `top`; git's text when it cannot list them.
core::Result<TreeListing> list_tree(const std::string& top, const std::string& commit);

/// Whether the entry is a file's content (not a link, not a submodule's commit).
bool is_regular_blob(const TreeEntry& entry);

/// Whether the link at `file` (under `top`) differs from what `entry` holds there.
bool link_differs(const std::string& top, const std::string& file, const TreeEntry& entry);

/// Of `files` (regular files that the listing holds as regular blobs), the ones whose content as
/// git would store it differs; a file git cannot read counts as differing.
std::set<std::string> changed_contents(const std::string& top, const std::vector<std::string>& files,
                                       const TreeListing& listing);

/// What stands at `path` (from `top`), no link followed, in the path's folders either: not_found
/// when one of its folders is a link or no folder, as for git, or when it cannot be told.
std::filesystem::file_type file_type_at(const std::string& top, const std::string& path);

/// Adds the files below `folder` (a path from `top` that file_type_at finds a folder; links and
/// what is not a folder count as files, links are not followed) to `files`, and with
/// `empty_folders` the empty folders there (`folder` itself among them), as paths from `top`.
void add_files_below(const std::string& top, const std::string& folder, std::set<std::string>& files,
                     std::set<std::string>* empty_folders = nullptr);

/// Runs git over `files` in as few runs as keep each command line short: `args`, then "--", then
/// a share of the files; the raw output of each run in turn, or the first failure's text.
core::Result<std::vector<std::string>> run_git_over_files(const std::string& top, const std::vector<std::string>& args,
                                                          const std::vector<std::string>& files);

}  // namespace backup
