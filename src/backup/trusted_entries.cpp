#include "backup/trusted_entries.h"

#include <filesystem>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "core/text.h"

namespace backup {
namespace fs = std::filesystem;

core::Result<IndexListing> list_index(const std::string& top, const GitEnvironment& index_env) {
  const auto listed = run_git_bytes(top, {"ls-files", "-v", "-s", "-z"}, index_env);
  if (!listed.ok()) return listed.failure();
  // Each record is "tag mode id stage\tpath"; a lower-case tag marks an entry git trusts, "S" (or
  // "s") one that skips the work tree.
  // Git's order is the map's: each goes in at the end.
  IndexListing index;
  NulPieces records(listed.value());
  while (const auto record = records.next()) {
    const auto tab = record->find('\t');
    if (tab == std::string_view::npos || record->size() < 2 || (*record)[1] != ' ') continue;
    const auto id_at = record->find(' ', 2);
    const auto stage_at = id_at == std::string_view::npos ? id_at : record->find(' ', id_at + 1);
    if (stage_at == std::string_view::npos || stage_at > tab) continue;
    std::string path(record->substr(tab + 1));
    const char tag = (*record)[0];
    const bool merged = record->substr(stage_at + 1, tab - stage_at - 1) == "0";
    if (merged && (tag == 's' || tag == 'S')) index.skipped.push_back(path);
    else if (merged && tag >= 'a' && tag <= 'z') index.trusted.push_back(path);
    index.entries.insert_or_assign(index.entries.end(), std::move(path),
                                   TreeEntry{std::string(record->substr(2, id_at - 2)),
                                             std::string(record->substr(id_at + 1, stage_at - id_at - 1))});
  }
  return index;
}

core::Result<std::set<std::string>> unseen_edits(WorkTreeLook& look, const IndexListing& index,
                                                 const std::vector<std::string>& files) {
  TypedFiles standing;
  for (const auto& path : files) {
    const auto type = look.type_of(path);
    if (type != fs::file_type::directory) standing.emplace_back(path, type);
  }
  return differing_files(look.top(), standing, index.entries);
}

namespace {

std::string nul_separated(const std::vector<std::string>& files) {
  std::string paths;
  for (const auto& file : files) paths += file + '\0';
  return paths;
}

}  // namespace

core::Status write_index_bytes(const OwnGitRuns& git, const std::vector<std::string>& files) {
  if (files.empty()) return core::ok_status();
  const auto written =
      git.run({"checkout-index", "-f", "-u", "--ignore-skip-worktree-bits", "-z", "--stdin"}, nul_separated(files));
  if (!written.ok()) return written.failure();
  return core::ok_status();
}

namespace {

// Sets one of the flags of update-index ("--assume-unchanged", ...) on the entries `files`.
core::Status flag_entries(const OwnGitRuns& git, const char* flag, const std::vector<std::string>& files) {
  if (files.empty()) return core::ok_status();
  // The paths go on standard input, so no command line grows with them.
  const auto marked = git.run({"update-index", flag, "-z", "--stdin"}, nul_separated(files));
  if (!marked.ok()) return marked.failure();
  return core::ok_status();
}

}  // namespace

core::Status mark_trusted(const OwnGitRuns& git, const std::vector<std::string>& files, bool trusted) {
  return flag_entries(git, trusted ? "--assume-unchanged" : "--no-assume-unchanged", files);
}

core::Status mark_skip_worktree(const OwnGitRuns& git, const std::vector<std::string>& files) {
  return flag_entries(git, "--skip-worktree", files);
}

}  // namespace backup
