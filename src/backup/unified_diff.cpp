/*
 * Runs git's diff for one listed file and collects its lines as they stream in. When git reports
 * only that binary files differ, the size of each side is looked up, and a note with both sizes
 * follows if either is over the limit.
 */
#include "backup/unified_diff.h"

#include <cstdint>

#include "backup/blob_reader.h"
#include "backup/diff_settings.h"
#include "backup/git_runner.h"
#include "backup/revision.h"
#include "core/text.h"

namespace backup {
namespace {

bool has_binary_notice(const std::vector<DiffLine>& lines) {
  for (const auto& line : lines) {
    if (line.t == "ctx" && core::starts_with(line.s, "Binary files ")) return true;
  }
  return false;
}

}  // namespace

std::string too_large_note(std::uint64_t old_size, std::uint64_t new_size) {
  return "… 文件超过 64 MiB，不逐行对比（旧版本 " + std::to_string(old_size) + " 字节，新版本 " +
         std::to_string(new_size) + " 字节）";
}

core::Result<std::vector<DiffLine>> unified_diff_lines(const UnifiedSides& sides, const std::string& range) {
  const std::string& top = sides.listed.top;
  const ListedPaths& paths = sides.listed.paths;
  std::vector<std::string> args = view_diff_command(true, paths.renamed());
  args.insert(args.end(), {"-U3", range});
  append_listed_pathspecs(args, paths);

  DiffTextStart start;
  // The callback's result goes back to the runner, so git is ended once `start` wants no more.
  const auto diff = run_git_streamed(
      top, args, [&start](std::string_view piece) { return start.take(piece); }, view_git_environment());
  if (!diff.ok()) return diff.failure();
  std::vector<DiffLine> lines = start.lines();
  if (!has_binary_notice(lines)) return lines;

  // git calls the file binary by its content, its attribute or its size: only the size is told.
  const std::uint64_t old_size = side_size_at(top, sides.from, paths.committed);
  // Each side is measured under its own path, which matters for a renamed file.
  const std::uint64_t new_size = side_size_at(top, sides.to, paths.work_tree);
  // One side over the limit is enough; a side of exactly kCompareLimit bytes adds no note.
  if (old_size > kCompareLimit || new_size > kCompareLimit) {
    lines.push_back({"meta", too_large_note(old_size, new_size)});
  }
  return lines;
}

}  // namespace backup
