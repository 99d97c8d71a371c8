#include "backup/trusted_entries.h"

#include <filesystem>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "core/text.h"

namespace backup {
namespace fs = std::filesystem;

core::Result<IndexListing> list_index(const std::string& top) {
  const auto listed = run_git_bytes(top, {"ls-files", "-v", "-s", "-z"});
  if (!listed.ok()) return listed.failure();
  // Each record is "tag mode id stage\tpath"; a lower-case tag marks an entry git trusts, "S" (or
  // "s") one that skips the work tree.
  IndexListing index;
  for (const auto& record : split_nul_separated(listed.value())) {
    const auto tab = record.find('\t');
    if (tab == std::string::npos || record.size() < 2) continue;
    const auto fields = core::split_at_white_space(std::string_view(record).substr(2, tab - 2));
    if (fields.size() != 3) continue;
    std::string path = record.substr(tab + 1);
    const char tag = record[0];
    if (fields[2] == "0" && (tag == 's' || tag == 'S')) index.skipped.push_back(path);
    else if (fields[2] == "0" && tag >= 'a' && tag <= 'z') index.trusted.push_back(path);
    index.entries[std::move(path)] = TreeEntry{fields[0], fields[1]};
  }
  return index;
}

std::set<std::string> unseen_edits(const std::string& top, const IndexListing& index,
                                   const std::vector<std::string>& files) {
  std::vector<std::string> standing;
  for (const auto& path : files) {
    if (file_type_at(top, path) != fs::file_type::directory) standing.push_back(path);
  }
  return differing_files(top, standing, index.entries);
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

core::Status mark_trusted(const OwnGitRuns& git, const std::vector<std::string>& files, bool trusted) {
  if (files.empty()) return core::ok_status();
  // The paths go on standard input, so no command line grows with them.
  const auto marked = git.run({"update-index", trusted ? "--assume-unchanged" : "--no-assume-unchanged", "-z", "--stdin"},
                              nul_separated(files));
  if (!marked.ok()) return marked.failure();
  return core::ok_status();
}

}  // namespace backup
