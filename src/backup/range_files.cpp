#include "backup/range_files.h"

#include "backup/diff_settings.h"
#include "backup/git_runner.h"
#include "backup/name_status.h"
#include "backup/output_lines.h"
#include "backup/porcelain.h"
#include "backup/revision.h"
#include "core/text.h"

namespace backup {

core::Result<std::string> backup_range_files_blocking(const std::string& path,
                                                      const std::string& from_text,
                                                      const std::string& to_text) {
  if (!is_git_repo(path)) return core::fail("此目录还没有开启代码备份");
  const auto from = validate_commit_id(from_text);
  if (!from.ok()) return from.failure();

  const bool worktree = core::trim(to_text) == kWorktree;
  // Every name from the repository's top, as the comparisons read it back.
  std::vector<std::string> args = view_diff_command(false);
  args.insert(args.end(), {"--name-status", "-z"});
  if (worktree) {
    // The work tree is always compared with the last backup point, whatever `from` names.
    args.push_back("HEAD");
  } else {
    const auto to = validate_commit_id(to_text);
    if (!to.ok()) return to.failure();
    args.push_back(from.value() + ".." + to.value());
  }
  const auto listing = run_git(path, args);
  if (!listing.ok()) return listing.failure();

  core::Json files = core::Json::array();
  NulPieces listed(listing.value());
  while (const auto entry = parse_name_status_line(listed)) files.push_back(to_json(*entry));

  if (worktree) {
    // Untracked files are no part of git's diff; they count as added. A failed status run
    // only leaves them out.
    std::vector<std::string> status_args = view_git_settings();
    status_args.insert(status_args.end(), {"status", "--porcelain", "-z"});
    const auto status = run_git(path, status_args);
    if (status.ok()) {
      NulPieces pending(status.value());
      while (const auto entry = parse_porcelain_line(pending)) {
        if (entry->code == "??") files.push_back(core::Json{{"file", std::string(entry->file)}, {"status", "A"}});
      }
    }
  }
  return core::to_json_text(core::Json{{"files", std::move(files)}, {"worktree", worktree}});
}

shell::CommandReply backup_range_files_command(const shell::CommandArgs& args,
                                               const shell::CommandContext&) {
  const auto values = args.texts({"path", "from", "to"});
  if (!values.ok()) return shell::CommandReply::error(values.error());
  return shell::CommandReply::from(
      backup_range_files_blocking(values->at(0), values->at(1), values->at(2)));
}

}  // namespace backup
