#pragma once
// The files of one commit as "ls-tree -r" lists them, and how the work tree's files compare with
// them: what a restore to that commit writes.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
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

/// Of `files` (paths from `top`), those that stand and do not hold what `listing` holds for them:
/// a regular file whose content as git would store it differs from a regular blob, a link whose
/// text differs from a link's, a file of another kind, or one that the listing lacks; a file that
/// is gone holds nothing and is left out. Two git runs at most, whatever the number of files;
/// git's text when it cannot hash the files or read the links' texts (a file it cannot read).
core::Result<std::set<std::string>> differing_files(const std::string& top, const std::vector<std::string>& files,
                                                    const TreeListing& listing);

/// Files from `top` with what stands there, as file_type_at told.
using TypedFiles = std::vector<std::pair<std::string, std::filesystem::file_type>>;

/// As differing_files, for files whose type the caller looked at already: a large work tree is
/// not looked at twice.
core::Result<std::set<std::string>> differing_files(const std::string& top, const TypedFiles& files,
                                                    const TreeListing& listing);

/// The object ids of the files `paths` (from `top`, or absolute) as git would store them, in
/// their order, from one git run; without `filters` their bytes as they stand. Git's text when
/// it cannot hash one of them.
core::Result<std::vector<std::string>> hashed_ids(const std::string& top, const std::vector<std::string>& paths,
                                                  bool filters);

/// What stands at `path` (from `top`), no link followed, in the path's folders either: not_found
/// when one of its folders is a link or no folder, as for git, or when it cannot be told.
std::filesystem::file_type file_type_at(const std::string& top, const std::string& path);

/// The looks of one pass over the work tree at its top, as file_type_at gives them, with each
/// path and each folder looked at once: a pass over many files in few folders costs one look a
/// file. For a pass in which nothing of the caller's own changes the work tree.
class WorkTreeLook {
 public:
  explicit WorkTreeLook(std::string top) : top_(std::move(top)) {}
  const std::string& top() const { return top_; }
  std::filesystem::file_type type_of(const std::string& path);

 private:
  std::string top_;
  std::unordered_map<std::string, std::filesystem::file_type> types_;
};

/// Adds the files below `folder` (a path from `top` that file_type_at finds a folder; links and
/// what is not a folder count as files, links are not followed) to `files`, and with
/// `empty_folders` the empty folders there (`folder` itself among them), as paths from `top`.
void add_files_below(const std::string& top, const std::string& folder, std::set<std::string>& files,
                     std::set<std::string>* empty_folders = nullptr);

}  // namespace backup
