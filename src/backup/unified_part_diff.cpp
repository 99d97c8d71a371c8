#include "backup/unified_part_diff.h"

#include <optional>
#include <string_view>
#include <utility>

#include "backup/blob_reader.h"
#include "backup/git_runner.h"
#include "backup/part_diff.h"
#include "backup/revision.h"
#include "backup/worktree_file.h"
#include "core/text.h"

namespace backup {
namespace {

constexpr std::string_view kNoFile = "/dev/null";

// The names that git's "---" and "+++" lines give a section ("a/x", "/dev/null"), read off its
// "diff --git A B" line and its notice "Binary files L1 and L2 differ": L1 is A or /dev/null,
// L2 is B or /dev/null. A name may hold " and " or a blank itself: the split that fits both
// lines is taken.
std::optional<std::pair<std::string, std::string>> notice_names(std::string_view diff_line, std::string_view notice) {
  constexpr std::string_view kDiff = "diff --git ";
  constexpr std::string_view kStart = "Binary files ";
  constexpr std::string_view kEnd = " differ";
  if (!core::starts_with(diff_line, kDiff) || !core::ends_with(notice, kEnd)) return std::nullopt;
  const std::string_view names = diff_line.substr(kDiff.size());
  const std::string_view middle = notice.substr(kStart.size(), notice.size() - kStart.size() - kEnd.size());
  for (std::size_t at = middle.find(" and "); at != std::string_view::npos; at = middle.find(" and ", at + 1)) {
    const std::string_view old_name = middle.substr(0, at);
    const std::string_view new_name = middle.substr(at + 5);
    const bool old_fits = old_name == kNoFile || (core::starts_with(names, old_name) &&
                                                  names.substr(old_name.size(), 1) == " ");
    const bool new_fits = new_name == kNoFile || (core::ends_with(names, new_name) &&
                                                  names.size() > new_name.size() &&
                                                  names[names.size() - new_name.size() - 1] == ' ');
    if (old_fits && new_fits && !(old_name == kNoFile && new_name == kNoFile)) {
      return std::pair{std::string(old_name), std::string(new_name)};
    }
  }
  return std::nullopt;
}

// git's line of a name: a name with a blank ends with a tab, so that it reads whole.
std::string name_line(std::string_view sign, const std::string& name) {
  return std::string(sign) + " " + name + (name.find(' ') != std::string::npos ? "\t" : "") + "\n";
}

// Takes git's diff of two first parts as it comes and hands on to `out` the section's names
// ("---" and "+++" lines) and the hunks, from the first "@@" line on; git's own header, which
// names the parts' copies, is left out.
class PartHunks {
 public:
  PartHunks(DiffTextStart& out, std::string names) : out_(out), names_(std::move(names)) {}

  bool take(std::string_view piece) {
    if (open_) return out_.take(piece);
    head_ += piece;
    const std::size_t first = core::starts_with(head_, "@@") ? 0 : head_.find("\n@@");
    if (first == std::string::npos) return true;
    open_ = true;
    return out_.take(names_) && out_.take(std::string_view(head_).substr(first == 0 ? 0 : first + 1));
  }

  // After the run: false when git found the parts binary (nothing was handed on); the names
  // alone for equal parts.
  bool finish() {
    if (open_) return true;
    if (head_.find("\nBinary files ") != std::string::npos) return false;
    out_.take(names_);
    return true;
  }

 private:
  DiffTextStart& out_;
  std::string names_;
  std::string head_;  // git's header, up to the first hunk
  bool open_ = false;
};

// Hands the section's names and the hunks of the sides' first parts to `out`; false, with
// nothing handed on, when a side cannot be read, when neither side lies beyond the bound (git
// called the file binary by its content or its attribute, not by its size), or when the parts
// are binary.
core::Result<bool> take_first_parts_hunks(const UnifiedSides& sides, bool old_valid, bool new_valid,
                                          std::string names, DiffTextStart& out) {
  const std::string& top = sides.listed.top;
  const ListedPaths& paths = sides.listed.paths;
  platform::FileStart old_start;
  platform::FileStart new_start;
  if (old_valid) {
    auto start = blob_start_at(top, sides.from, paths.committed, kMaxDiffBytes);
    if (!start) return false;
    old_start = std::move(*start);
  }
  if (new_valid && sides.to == kWorktree) {
    auto start = read_worktree_file_start(top, paths.work_tree, kMaxDiffBytes);
    if (!start.ok()) return false;
    new_start = std::move(start).value();
  } else if (new_valid) {
    auto start = blob_start_at(top, sides.to, paths.work_tree, kMaxDiffBytes);
    if (!start) return false;
    new_start = std::move(*start);
  }
  if (!old_start.more && !new_start.more) return false;
  PartHunks hunks(out, std::move(names));
  const auto compared =
      diff_first_parts(top, paths, first_part_bytes(old_start), first_part_bytes(new_start), {"--no-color", "-U3"},
                       [&hunks](std::string_view piece) { return hunks.take(piece); });
  if (!compared.ok()) return compared.failure();
  return compared.value() && hunks.finish();
}

// Whether the work-tree side lies beyond the bound, by its size alone: nothing of it is read.
bool worktree_side_beyond(const UnifiedSides& sides) {
  if (sides.to != kWorktree) return false;
  const auto start = read_worktree_file_start(sides.listed.top, sides.listed.paths.work_tree, kMaxDiffBytes,
                                              platform::OverLimit::ReadNothing);
  return start.ok() && start->more;
}

}  // namespace

std::vector<std::string> big_file_options() {
  return {"-c", "core.bigFileThreshold=" + std::to_string(kMaxDiffBytes), "-c", "pack.compression=0"};
}

core::Result<std::vector<DiffLine>> unified_diff_lines(const UnifiedSides& sides, std::vector<std::string> args) {
  // A side beyond the bound is binary to git by its size alone; a work-tree file beyond it is not
  // read whole to tell whether a file of the same size changed at all (a stat-only change of a
  // smaller file is still looked through, as without the setting).
  std::vector<std::string> options = big_file_options();
  if (worktree_side_beyond(sides)) options.insert(options.end(), {"-c", "diff.autoRefreshIndex=false"});
  args.insert(args.begin(), options.begin(), options.end());
  std::string headed;
  bool cut = false;
  const auto run = run_git_streamed(sides.listed.top, args, [&headed, &cut](std::string_view piece) {
    const std::size_t room = kMaxDiffBytes - headed.size();
    headed.append(piece.substr(0, room));
    cut = piece.size() > room;
    return !cut;
  });
  if (!run.ok()) return run.failure();

  DiffTextStart start;
  std::string_view diff_line;
  for (std::string_view rest = headed; !rest.empty();) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    const std::string_view bare = line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0));
    if (core::starts_with(bare, "diff --git ")) diff_line = bare;
    if (core::starts_with(bare, "Binary files ")) {
      const auto names = notice_names(diff_line, bare);
      const bool old_valid = names && names->first != kNoFile;
      const bool new_valid = names && names->second != kNoFile;
      if (old_valid || new_valid) {
        const auto taken = take_first_parts_hunks(sides, old_valid, new_valid,
                                                  name_line("---", names->first) + name_line("+++", names->second),
                                                  start);
        if (!taken.ok()) return taken.failure();
        if (taken.value()) {
          cut = true;
          continue;
        }
      }
    }
    start.take(line);
  }
  if (cut) start.mark_cut();
  return start.lines();
}

}  // namespace backup
