#include "backup/blob_reader.h"

#include <utility>

#include "backup/git_runner.h"
#include "backup/revision.h"
#include "backup/worktree_file.h"

namespace backup {

FileBytes file_bytes_at(const std::string& folder, const std::string& file,
                        const std::string& revision) {
  if (revision == kWorktree) {
    auto bytes = read_worktree_file(folder, file);
    if (!bytes.ok()) return {};
    return {std::move(bytes).value(), false};
  }
  // The image needs git's bytes as they are, not decoded as text.
  auto shown = run_git_bytes(folder, {"show", revision + ":" + file});
  if (!shown.ok()) return {};
  return {std::move(shown).value(), false};
}

}  // namespace backup
