#include "backup/diff_views.h"

#include <utility>
#include <vector>

#include "backup/diff_lines.h"
#include "backup/git_runner.h"
#include "backup/listed_name.h"
#include "backup/porcelain.h"
#include "backup/revision.h"
#include "backup/unified_part_diff.h"
#include "backup/worktree_file.h"
#include "core/text.h"

namespace backup {
namespace {

constexpr const char* kNotRepo = "此目录还没有开启代码备份";
// Every run below that names the file reads it with "--literal-pathspecs": the file argument is
// one path, and "[ab].txt" or ":(glob)*" must not stand for other files.

bool is_untracked(const std::string& status_output) {
  NulPieces pieces(status_output);
  while (const auto entry = parse_porcelain_line(pieces)) {
    if (entry->code == "??") return true;
  }
  return false;
}

// The diff text of an untracked file: its first part only, read no further than the bound.
core::Result<std::string> untracked_file_diff_text(const std::string& folder, const std::string& file) {
  const auto start = read_worktree_file_start(folder, file, kMaxDiffBytes);
  if (!start.ok()) return core::fail("读取文件失败：" + start.error());
  std::string_view content = start->bytes;
  if (start->more) content = content.substr(0, core::complete_utf8_length(content));
  if (!core::is_valid_utf8(content)) {
    return core::fail("读取文件失败：stream did not contain valid UTF-8");
  }
  return untracked_diff_text(content, start->more);
}

std::vector<std::string> over_listed(std::vector<std::string> args, const ListedPaths& paths) {
  append_listed_pathspecs(args, paths);
  return args;
}

}  // namespace

core::Result<std::string> backup_file_diff_blocking(const std::string& path, const ListedPaths& paths) {
  // The name is read from the repository's top, where the lists name it from.
  const auto listed = resolve_listed_file(path, paths);
  if (!listed.ok()) return core::fail(kNotRepo);
  const std::string& top = listed->top;
  // A file beyond the bound is hashed as a stream where status looks whether it changed.
  std::vector<std::string> status_args = big_file_options();
  status_args.insert(status_args.end(), {"--literal-pathspecs", "status", "--porcelain", "-z"});
  const auto status = run_git(top, over_listed(std::move(status_args), listed->paths));
  if (!status.ok()) return status.failure();

  std::vector<DiffLine> lines;
  const bool untracked = is_untracked(status.value());
  if (untracked) {
    const auto diff_text = untracked_file_diff_text(top, listed->paths.work_tree);
    if (!diff_text.ok()) return diff_text.failure();
    lines = diff_to_lines(diff_text.value());
  } else {
    auto diff = unified_diff_lines({listed.value(), "HEAD", std::string(kWorktree)},
                                  over_listed({"--literal-pathspecs", "diff", "HEAD", "--no-color", "-U3"}, listed->paths));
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

  std::vector<std::string> args;
  UnifiedSides sides{listed.value(), "HEAD", std::string(kWorktree)};
  if (core::trim(to_text) == kWorktree) {
    // The work-tree case compares the last backup point with the disk, whatever `from` names.
    args = {"--literal-pathspecs", "diff", "HEAD", "--no-color", "-U3"};
  } else {
    const auto to = validate_commit_id(to_text);
    if (!to.ok()) return to.failure();
    args = {"--literal-pathspecs", "diff", from.value() + ".." + to.value(), "--no-color", "-U3"};
    sides.from = from.value();
    sides.to = to.value();
  }
  const auto diff = unified_diff_lines(sides, over_listed(std::move(args), listed->paths));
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
