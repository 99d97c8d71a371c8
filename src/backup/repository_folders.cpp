#include "backup/repository_folders.h"

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "core/text.h"

namespace backup {

core::Result<RepositoryFolders> repository_folders(const std::string& folder) {
  // Raw bytes: a folder name that is no UTF-8 must still name its folder.
  const auto where = run_git_bytes(folder, {"rev-parse", "--show-toplevel", "--absolute-git-dir"});
  if (!where.ok()) return where.failure();
  const auto lines = split_output_lines(where.value());
  if (lines.size() != 2)
    return core::fail(std::string(core::trim(core::lossy_utf8(where.value()))));
  return RepositoryFolders{lines[0], lines[1]};
}

}  // namespace backup
