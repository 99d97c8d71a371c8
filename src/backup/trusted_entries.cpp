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
  // Each record is "tag mode id stage\tpath"; a lower-case tag marks an entry git trusts. A
  // skip-worktree entry ("s") is never written, so its file is in no danger.
  IndexListing index;
  for (const auto& record : split_nul_separated(listed.value())) {
    const auto tab = record.find('\t');
    if (tab == std::string::npos || record.size() < 2) continue;
    const auto fields = core::split_at_white_space(std::string_view(record).substr(2, tab - 2));
    if (fields.size() != 3) continue;
    std::string path = record.substr(tab + 1);
    const char tag = record[0];
    if (tag >= 'a' && tag <= 'z' && tag != 's' && fields[2] == "0") index.trusted.push_back(path);
    index.entries[std::move(path)] = TreeEntry{fields[0], fields[1]};
  }
  return index;
}

std::set<std::string> unseen_edits(const std::string& top, const IndexListing& index) {
  std::set<std::string> edited;
  std::vector<std::string> to_hash;
  for (const auto& path : index.trusted) {
    const auto& entry = index.entries.at(path);
    const auto type = file_type_at(top, path);
    if (type == fs::file_type::not_found || type == fs::file_type::directory) continue;
    if (type == fs::file_type::symlink) {
      if (link_differs(top, path, entry)) edited.insert(path);
    } else if (type == fs::file_type::regular && is_regular_blob(entry)) {
      to_hash.push_back(path);
    } else {
      edited.insert(path);
    }
  }
  edited.merge(changed_contents(top, to_hash, index.entries));
  return edited;
}

core::Status mark_trusted(const OwnGitRuns& git, const std::vector<std::string>& files, bool trusted) {
  if (files.empty()) return core::ok_status();
  // The paths go on standard input, so no command line grows with them.
  std::string paths;
  for (const auto& file : files) paths += file + '\0';
  const auto marked =
      git.run({"update-index", trusted ? "--assume-unchanged" : "--no-assume-unchanged", "-z", "--stdin"}, paths);
  if (!marked.ok()) return marked.failure();
  return core::ok_status();
}

}  // namespace backup
