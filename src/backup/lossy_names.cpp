/*
 * Maps a name that contains U+FFFD back to the bytes of a path git lists. Two names without that
 * character return at once, with no git run. Otherwise the paths of the given revisions are
 * pooled, and each name is compared with the lossy text of those that are not valid UTF-8: one
 * match replaces it, none leaves it, two fail.
 */
#include "backup/lossy_names.h"

#include <set>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "backup/revision.h"
#include "core/text.h"

namespace backup {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Every path git holds at the revisions, as its bytes.
std::set<std::string> paths_at(const std::string& top, const std::vector<std::string>& revisions) {
  // A set, because a path held at two revisions must count once; listed twice, it would look like
  // two matches.
  std::set<std::string> paths;
  for (const std::string& revision : revisions) {
    std::vector<std::string> args = {"ls-files", "-z", "--cached", "--others",
                                     "--exclude-standard"};
    if (revision != kWorktree)
      args = {"ls-tree", "-r", "-z", "--name-only", "--full-tree", revision};
    const auto listing = run_git_bytes(top, args);
    // A revision that cannot be listed adds no paths, and the others are still searched.
    if (!listing.ok()) continue;
    NulPieces pieces(listing.value());
    while (const auto piece = pieces.next()) {
      if (!piece->empty()) paths.emplace(*piece);
    }
  }
  return paths;
}

}  // namespace

core::Result<ListedPaths> resolve_lossy_names(const std::string& top, const ListedPaths& paths,
                                              const std::vector<std::string>& revisions) {
  if (paths.committed.find(kReplacement) == std::string::npos &&
      paths.work_tree.find(kReplacement) == std::string::npos) {
    return paths;
  }
  const std::set<std::string> held = paths_at(top, revisions);
  const auto resolved = [&held](const std::string& name) -> core::Result<std::string> {
    if (name.find(kReplacement) == std::string::npos) return name;
    std::string found;
    for (const std::string& path : held) {
      if (core::is_valid_utf8(path) || core::lossy_utf8(path) != name) continue;
      if (!found.empty())
        return core::fail("文件名不是有效的 UTF-8，且不止一个文件与之相符：" + name);
      found = path;
    }
    return found.empty() ? name : found;
  };
  const auto committed = resolved(paths.committed);
  if (!committed.ok()) return committed.failure();
  // Without a rename the first result is reused, so both members stay equal and renamed() stays
  // false.
  const auto work_tree = paths.renamed() ? resolved(paths.work_tree) : committed;
  if (!work_tree.ok()) return work_tree.failure();
  return ListedPaths{committed.value(), work_tree.value()};
}

}  // namespace backup
