/*
 * Asks git for the work tree's top and the repository's own folder, then compares their resolved
 * paths to tell whether the second lies among the files to be backed up.
 */
#include "backup/repository_folders.h"

#include <filesystem>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "core/paths.h"
#include "core/text.h"

namespace backup {

core::Result<RepositoryFolders> repository_folders(const std::string& folder) {
  // Raw bytes: a folder name that is no UTF-8 must still name its folder.
  const auto where = run_git_bytes(folder, {"rev-parse", "--show-toplevel", "--absolute-git-dir"});
  if (!where.ok()) return where.failure();
  const auto lines = split_output_lines(where.value());
  // A line break inside a folder name would give extra lines, leaving unclear where the first path
  // ends.
  if (lines.size() != 2)
    return core::fail(std::string(core::trim(core::lossy_utf8(where.value()))));
  return RepositoryFolders{lines[0], lines[1]};
}

core::Status refuse_inner_git_folder(const RepositoryFolders& folders) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path top = fs::weakly_canonical(core::utf8_path(folders.top), error);
  // Skipped when the top did not resolve, as a second call that succeeds would clear the error.
  const fs::path git_dir = error ? fs::path() : fs::weakly_canonical(core::utf8_path(folders.git_dir), error);
  if (error) return core::ok_status();
  const fs::path inside = git_dir.lexically_relative(top);
  // With the top at /w, /w/meta/git gives "meta/git" and is refused; /r/w.git gives "../r/w.git"
  // and passes.
  if (inside.empty() || inside == "." || inside == ".git" || *inside.begin() == "..") return core::ok_status();
  const std::u8string name = inside.generic_u8string();
  return core::fail("此目录的 Git 仓库文件夹 " + core::lossy_utf8(std::string(name.begin(), name.end())) +
                    " 位于工作区之内，备份会把它当作普通文件提交；请把它移到工作区之外后再试");
}

}  // namespace backup
