#include "backup/blob_reader.h"

#include <utility>

#include "backup/git_runner.h"
#include "backup/revision.h"
#include "backup/worktree_file.h"

namespace backup {

std::optional<std::string> blob_at(const std::string& folder, const std::string& revision,
                                   const std::string& file) {
  // "cat-file blob" takes only a file's content: a tree or a gitlink there is refused, where
  // "show" would print the folder's listing or the submodule's commit.
  auto stored = run_git_bytes(folder, {"cat-file", "blob", revision + ":" + file});
  if (!stored.ok()) return std::nullopt;
  return std::move(stored).value();
}

FileBytes file_bytes_at(const std::string& folder, const std::string& file,
                        const std::string& revision) {
  if (revision == kWorktree) {
    auto bytes = read_worktree_file(folder, file);
    if (!bytes.ok()) return {};
    return {std::move(bytes).value(), false};
  }
  auto stored = blob_at(folder, revision, file);
  if (!stored) return {};
  return {std::move(*stored), false};
}

}  // namespace backup
