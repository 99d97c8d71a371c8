/*
 * Turns a command's name arguments into a committed path and a work-tree path, then into git
 * arguments or a pair tied to the repository's top folder. Without an old path both members hold
 * the same text, and that equality alone marks a name as no rename.
 */
#include "backup/listed_name.h"

#include "backup/repository_folders.h"

namespace backup {

ListedPaths listed_paths(const std::string& file, const std::optional<std::string>& old_file) {
  return {old_file.value_or(file), file};
}

core::Result<ListedPaths> read_listed_paths(const shell::CommandArgs& args) {
  const auto file = args.text("file");
  if (!file.ok()) return file.failure();
  auto old_file = args.optional_text("oldFile");
  if (!old_file.ok()) return old_file.failure();
  // No path is empty: an empty old path names no rename.
  if (old_file.value() && old_file.value()->empty()) old_file.value().reset();
  return listed_paths(file.value(), old_file.value());
}

void append_listed_pathspecs(std::vector<std::string>& args, const ListedPaths& paths) {
  // The "--" makes git read what follows as paths, even a name that begins with a dash or equals a
  // branch.
  args.push_back("--");
  args.push_back(paths.committed);
  if (paths.renamed()) args.push_back(paths.work_tree);
}

core::Result<ListedFile> resolve_listed_file(const std::string& folder, const ListedPaths& paths) {
  const auto folders = repository_folders(folder);
  if (!folders.ok()) return folders.failure();
  return ListedFile{folders.value().top, paths};
}

}  // namespace backup
