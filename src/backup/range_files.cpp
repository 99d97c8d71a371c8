#include "backup/range_files.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "backup/diff_settings.h"
#include "backup/git_runner.h"
#include "backup/name_status.h"
#include "backup/output_lines.h"
#include "backup/porcelain.h"
#include "backup/repository_folders.h"
#include "backup/revision.h"
#include "core/text.h"

namespace backup {
namespace {

// A view refreshes no index, so git's diff of the last backup point with the disk names a file
// whose stat data alone changed as modified. The status, which looks at the contents (and writes
// nothing under GIT_OPTIONAL_LOCKS=0), names no such file; one that it names as changed both in
// the index and on disk may still hold the last backup's content again, which its hash tells.
// So of git's "M" entries those are left out that the status does not name, and those whose
// file on disk hashes, as git would store it, to the last backup's blob in the same mode.
std::vector<std::string> stat_only_changes(const std::string& folder, const std::vector<NameStatusEntry>& entries,
                                           const std::map<std::string, std::string, std::less<>>& pending) {
  std::vector<std::string> unchanged;
  std::vector<std::string> doubtful;
  for (const auto& entry : entries) {
    if (entry.status != "M") continue;
    const auto code = pending.find(entry.file);
    if (code == pending.end()) {
      unchanged.push_back(entry.file);
    } else if (code->second.size() == 2 && code->second[0] != ' ' && code->second[1] != ' ' &&
               entry.file.find('\n') == std::string::npos) {
      doubtful.push_back(entry.file);
    }
  }
  if (doubtful.empty()) return unchanged;
  const auto folders = repository_folders(folder);
  if (!folders.ok()) return unchanged;
  // ":OLD_MODE NEW_MODE OLD_OID NEW_OID M", the path: the disk's mode, the last backup's blob.
  std::vector<std::string> args = view_diff_listing(true);
  args.insert(args.end(), {"--raw", "-z", "--no-abbrev", "HEAD", "--"});
  args.insert(args.end(), doubtful.begin(), doubtful.end());
  const auto raw = run_git_bytes(folders->top, args);
  if (!raw.ok()) return unchanged;
  std::vector<std::pair<std::string, std::string>> same_mode;  // path, the last backup's blob
  NulPieces pieces(raw.value());
  while (const auto header = pieces.next()) {
    const auto path = pieces.next();
    if (!path) break;
    const std::vector<std::string> fields = core::split_at_white_space(*header);
    if (fields.size() == 5 && fields[0] == ":" + fields[1]) {
      same_mode.emplace_back(std::string(*path), fields[2]);
    }
  }
  if (same_mode.empty()) return unchanged;
  std::string names;
  for (const auto& [path, blob] : same_mode) names += path + "\n";
  const auto hashes = run_git_with_input(folders->top, {"hash-object", "--stdin-paths"}, names);
  if (!hashes.ok()) return unchanged;
  const auto lines = split_output_lines(hashes.value());
  for (std::size_t i = 0; i < same_mode.size() && i < lines.size(); ++i) {
    if (lines[i] == same_mode[i].second) unchanged.push_back(same_mode[i].first);
  }
  return unchanged;
}

}  // namespace

core::Result<std::string> backup_range_files_blocking(const std::string& path,
                                                      const std::string& from_text,
                                                      const std::string& to_text) {
  if (!is_git_repo(path)) return core::fail("此目录还没有开启代码备份");
  const auto from = validate_commit_id(from_text);
  if (!from.ok()) return from.failure();

  const bool worktree = core::trim(to_text) == kWorktree;
  // Every name from the repository's top, as the comparisons read it back.
  std::vector<std::string> args = view_diff_listing(false);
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

  std::vector<NameStatusEntry> entries;
  NulPieces listed(listing.value());
  while (auto entry = parse_name_status_line(listed)) entries.push_back(std::move(*entry));

  core::Json added = core::Json::array();
  if (worktree) {
    // Untracked files are no part of git's diff; they count as added. A failed status run
    // only leaves them out, and leaves git's list as it is.
    std::vector<std::string> status_args = view_git_settings();
    status_args.insert(status_args.end(), {"status", "--porcelain", "-z"});
    const auto status = run_git(path, status_args);
    if (status.ok()) {
      std::map<std::string, std::string, std::less<>> pending;
      NulPieces pieces(status.value());
      while (const auto entry = parse_porcelain_line(pieces)) {
        if (entry->code == "??") added.push_back(core::Json{{"file", std::string(entry->file)}, {"status", "A"}});
        pending.emplace(std::string(entry->file), std::string(entry->columns));
      }
      const auto unchanged = stat_only_changes(path, entries, pending);
      std::erase_if(entries, [&unchanged](const NameStatusEntry& entry) {
        return entry.status == "M" && std::find(unchanged.begin(), unchanged.end(), entry.file) != unchanged.end();
      });
    }
  }
  core::Json files = core::Json::array();
  for (const auto& entry : entries) files.push_back(to_json(entry));
  for (auto& entry : added) files.push_back(std::move(entry));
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
