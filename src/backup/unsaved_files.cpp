#include "backup/unsaved_files.h"

#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "core/paths.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

// Whether a path lies inside a repository of its own below the top: one of its folders holds a
// ".git" (a folder, or a submodule's file), or it lies in such a ".git" itself.
class EmbeddedRepositories {
 public:
  explicit EmbeddedRepositories(WorkTreeLook& look) : look_(look) {}
  bool contain(const std::string& path) {
    for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash);
      const auto name_start = folder.rfind('/');
      if (folder.substr(name_start == std::string::npos ? 0 : name_start + 1) == ".git") return true;
      auto known = holds_git_.find(folder);
      if (known == holds_git_.end()) {
        known = holds_git_.emplace(folder, look_.type_of(folder + "/.git") != fs::file_type::not_found).first;
      }
      if (known->second) return true;
    }
    return false;
  }

 private:
  WorkTreeLook& look_;
  std::map<std::string, bool> holds_git_;
};

// Of `files`, those whose filter attribute is set; git's text when it cannot tell.
core::Result<std::set<std::string>> filtered(const std::string& top, const std::vector<std::string>& files) {
  std::set<std::string> found;
  if (files.empty()) return found;
  std::string names;
  for (const auto& file : files) names += file + '\0';
  const auto output = run_git_bytes_with_input(top, {"check-attr", "--stdin", "-z", "filter"}, names);
  if (!output.ok()) return output.failure();
  // Each answer is "path NUL filter NUL value NUL".
  const auto fields = split_nul_separated(output.value());
  for (std::size_t at = 0; at + 2 < fields.size(); at += 3) {
    if (fields[at + 2] != "unspecified" && fields[at + 2] != "unset") found.insert(fields[at]);
  }
  return found;
}

}  // namespace

core::Result<WorkTreeAtRisk> work_tree_at_risk(WorkTreeLook& look, const TreeListing& target,
                                               const TreeListing& index, const std::set<std::string>& unseen,
                                               bool index_at_target_first) {
  const std::string& top = look.top();
  WorkTreeAtRisk risk;
  std::map<std::string, fs::file_type> overwritten;  // what stands at the commit's own paths
  std::set<std::string> removed;  // files that make way for them, or that the write removes
  std::set<std::string> empty_folders;  // folders that go with them
  for (const auto& [path, entry] : target) {
    if (entry.mode == "160000") continue;  // a submodule's commit: nothing is written there
    const auto type = look.type_of(path);
    if (type == fs::file_type::directory) {
      add_files_below(top, path, removed, &empty_folders);
      risk.made.push_back(path);
    } else if (type != fs::file_type::not_found) {
      overwritten.emplace(path, type);
    } else {
      risk.made.push_back(path);
      // A file where one of its folders should be makes way.
      for (auto slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const auto folder_type = look.type_of(path.substr(0, slash));
        if (folder_type == fs::file_type::directory) continue;
        if (folder_type != fs::file_type::not_found) removed.insert(path.substr(0, slash));
        break;
      }
    }
  }
  // A write that resets the index removes what it tracks and the commit lacks; once the index is
  // set to the commit, those files are untracked and stay where they stand.
  if (!index_at_target_first) {
    for (const auto& [path, entry] : index) {
      const auto type = look.type_of(path);
      if (target.count(path) == 0 && type != fs::file_type::not_found && type != fs::file_type::directory) {
        removed.insert(path);
      }
    }
  }

  // Inside an embedded repository every file counts, and so does an edit that git does not see;
  // elsewhere only files with a filter (links are stored as they stand, so only files pass
  // through one).
  EmbeddedRepositories embedded(look);
  std::set<std::string> unsaved;
  std::vector<std::string> unseen_by_save;
  std::vector<std::string> plain;
  for (const auto& [path, type] : overwritten) {
    if (embedded.contain(path) || unseen.count(path) != 0) unseen_by_save.push_back(path);
    else if (type == fs::file_type::regular) plain.push_back(path);
  }
  for (const auto& path : removed) {
    if (embedded.contain(path) || unseen.count(path) != 0) unsaved.insert(path);
    else if (look.type_of(path) == fs::file_type::regular) plain.push_back(path);
  }
  for (const auto& folder : empty_folders) {
    if (embedded.contain(folder + "/")) risk.folders.push_back(folder);
  }
  const auto with_filter = filtered(top, plain);
  if (!with_filter.ok()) return with_filter.failure();

  // What the write replaces is at risk unless it holds the commit's own content already: git
  // then sees it up to date and leaves it, a filtered file with all it holds beyond its filtered
  // content among them.
  TypedFiles to_compare;
  for (const auto& path : unseen_by_save) to_compare.emplace_back(path, overwritten.at(path));
  for (const auto& path : with_filter.value()) {
    const auto standing = overwritten.find(path);
    if (standing != overwritten.end()) to_compare.emplace_back(path, standing->second);
    else unsaved.insert(path);
  }
  auto differing = differing_files(top, to_compare, target);
  if (!differing.ok()) return differing.failure();
  unsaved.merge(differing.value());
  risk.unsaved.assign(unsaved.begin(), unsaved.end());
  return risk;
}

}  // namespace backup
