#include "backup/diff_views.h"

#include <utility>
#include <vector>

#include "backup/diff_lines.h"
#include "backup/git_runner.h"
#include "backup/listed_name.h"
#include "backup/lossy_names.h"
#include "backup/pair_sources.h"
#include "backup/revision.h"
#include "backup/blob_reader.h"
#include "backup/diff_settings.h"
#include "backup/unified_diff.h"
#include "backup/worktree_file.h"
#include "core/text.h"

namespace backup {
namespace {

constexpr const char* kNotRepo = "此目录还没有开启代码备份";
// Every run below that names the file reads it with "--literal-pathspecs": the file argument is
// one path, and "[ab].txt" or ":(glob)*" must not stand for other files.

// git's own test of a file that it does not track and does not ignore: the listing of such
// files as a status lists them (a folder of them as the folder), which hashes nothing, where a
// status looks whether each tracked file changed; whatever the user's setting of the status's
// listing.
core::Result<bool> is_untracked(const std::string& top, const ListedPaths& paths) {
  std::vector<std::string> args = view_git_settings();
  args.insert(args.end(), {"--literal-pathspecs", "ls-files", "-z", "--others", "--exclude-standard", "--directory",
                           "--no-empty-directory"});
  append_listed_pathspecs(args, paths);
  const auto listing = run_git(top, args);
  if (!listing.ok()) return listing.failure();
  return !listing.value().empty();
}

// The diff text of an untracked file: the file as git would store it (its filter, encoding and
// textconv applied), its first part only, read no further than the bound.
core::Result<std::string> untracked_file_diff_text(const std::string& folder, const std::string& file) {
  // The reader's checks first: a folder, a FIFO or a file beyond a link out of the workspace is
  // refused before git looks at it.
  const auto check = read_worktree_file_start(folder, file, 0);
  if (!check.ok()) return core::fail("读取文件失败：" + check.error());
  const auto diff = untracked_file_diff(folder, file, kMaxUntrackedLines, kMaxDiffBytes);
  if (!diff.ok()) return diff.failure();
  if (diff->binary) {
    std::string text = "@@ 新文件（未跟踪） @@\nBinary files /dev/null and b/" + file + " differ\n";
    const std::uint64_t size = side_size_at(folder, std::string(kWorktree), file);
    if (size > kCompareLimit) text += std::string(too_large_note(0, size)) + "\n";
    return text;
  }
  std::string_view content;
  bool cut = false;
  if (!diff->hunks.empty()) {
    content = diff->hunks.front().added;
    cut = diff->hunks.front().added_cut;
  }
  // The reader keeps a byte beyond the bound, to tell that more follows; the bound is shown.
  if (cut) {
    content = content.substr(0, kMaxDiffBytes);
    content = content.substr(0, core::complete_utf8_length(content));
  }
  if (!core::is_valid_utf8(content)) {
    return core::fail("读取文件失败：stream did not contain valid UTF-8");
  }
  return untracked_diff_text(content, cut);
}

}  // namespace

core::Result<std::string> backup_file_diff_blocking(const std::string& path, const ListedPaths& paths) {
  // The name is read from the repository's top, where the lists name it from.
  const auto found = resolve_listed_file(path, paths);
  if (!found.ok()) return core::fail(kNotRepo);
  const std::string& top = found->top;
  const auto resolved = resolve_lossy_names(top, paths, {"HEAD", std::string(kWorktree)});
  if (!resolved.ok()) return resolved.failure();
  const ListedFile listed{top, resolved.value()};
  const auto untracked_test = is_untracked(top, listed.paths);
  if (!untracked_test.ok()) return untracked_test.failure();

  std::vector<DiffLine> lines;
  const bool untracked = untracked_test.value();
  if (untracked) {
    const auto diff_text = untracked_file_diff_text(top, listed.paths.work_tree);
    if (!diff_text.ok()) return diff_text.failure();
    lines = diff_to_lines(diff_text.value());
  } else {
    auto diff = unified_diff_lines({listed, "HEAD", std::string(kWorktree)}, "HEAD");
    if (!diff.ok()) return diff.failure();
    lines = std::move(diff).value();
  }
  return core::to_json_text(
      core::Json{{"file", paths.work_tree}, {"lines", diff_lines_to_json(lines)}, {"untracked", untracked}});
}

core::Result<std::string> backup_range_file_diff_blocking(const std::string& path,
                                                          const std::string& from_text,
                                                          const std::string& to_text,
                                                          const ListedPaths& paths) {
  const auto listed = resolve_listed_file(path, paths);
  if (!listed.ok()) return core::fail(kNotRepo);
  const auto from = validate_commit_id(from_text);
  if (!from.ok()) return from.failure();

  std::string range = "HEAD";
  UnifiedSides sides{listed.value(), "HEAD", std::string(kWorktree)};
  // The work-tree case compares the last backup point with the disk, whatever `from` names.
  if (core::trim(to_text) != kWorktree) {
    const auto to = validate_commit_id(to_text);
    if (!to.ok()) return to.failure();
    range = from.value() + ".." + to.value();
    sides.from = from.value();
    sides.to = to.value();
  }
  const auto resolved = resolve_lossy_names(sides.listed.top, sides.listed.paths, {sides.from, sides.to});
  if (!resolved.ok()) return resolved.failure();
  sides.listed.paths = resolved.value();
  const auto diff = unified_diff_lines(sides, range);
  if (!diff.ok()) return diff.failure();
  return core::to_json_text(core::Json{{"file", paths.work_tree}, {"lines", diff_lines_to_json(diff.value())}});
}

shell::CommandReply backup_file_diff_command(const shell::CommandArgs& args,
                                             const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  const auto paths = read_listed_paths(args);
  if (!paths.ok()) return shell::CommandReply::error(paths.error());
  return shell::CommandReply::from(backup_file_diff_blocking(path.value(), paths.value()));
}

shell::CommandReply backup_range_file_diff_command(const shell::CommandArgs& args,
                                                   const shell::CommandContext&) {
  const auto values = args.texts({"path", "from", "to"});
  if (!values.ok()) return shell::CommandReply::error(values.error());
  const auto paths = read_listed_paths(args);
  if (!paths.ok()) return shell::CommandReply::error(paths.error());
  return shell::CommandReply::from(
      backup_range_file_diff_blocking(values->at(0), values->at(1), values->at(2), paths.value()));
}

}  // namespace backup
