#include "backup/pair_view.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "backup/blob_reader.h"
#include "backup/diff_settings.h"
#include "backup/git_runner.h"
#include "backup/lossy_names.h"
#include "backup/output_lines.h"
#include "backup/pair_sides.h"
#include "backup/pair_sources.h"
#include "backup/revision.h"
#include "backup/worktree_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace backup {
namespace {

// A zero byte this early marks a file that a line view cannot show.
constexpr std::size_t kBinaryProbeBytes = 8192;

bool looks_binary(const std::string& bytes) {
  const std::size_t probe = bytes.size() < kBinaryProbeBytes ? bytes.size() : kBinaryProbeBytes;
  return std::string_view(bytes).substr(0, probe).find('\0') != std::string_view::npos;
}

core::Result<std::string> rev_label(const std::string& folder, const std::string& revision) {
  const auto output = run_git(folder, {"rev-parse", "--short", revision});
  if (!output.ok()) return output.failure();
  return std::string(core::trim(output.value()));
}

// What ends a line that the byte bound cut.
constexpr std::string_view kCutLineMark = "…（此行过长，已截断）";

// The lines shown of a side: its first part (without a character that the byte bound cut),
// then its first 6000 lines, found again as they are written; `cut` when the side held more than
// is shown, `last_cut` when the byte bound fell inside the last line shown.
struct ShownSide {
  std::string_view part;
  std::size_t count = 0;
  bool cut = false;
  bool last_cut = false;
};

ShownSide shown_side(const platform::FileStart& start) {
  const std::string_view bytes = start.bytes;
  ShownSide side;
  side.part = start.more ? bytes.substr(0, core::complete_utf8_length(bytes)) : bytes;
  const bool more_lines =
      for_each_leading_line(side.part, kMaxPairLines, [&side](std::string_view) { ++side.count; });
  side.cut = start.more || more_lines;
  side.last_cut = start.more && !more_lines && !side.part.empty() && side.part.back() != '\n';
  return side;
}

// One side {"label","lastCut"?,"lines","missing"?} written straight as JSON text: a side holds up
// to 6000 lines, and building them as a JSON value first cost more than the git runs behind them.
// A line that is not UTF-8 is written as its lossy decoding.
void append_side(std::string& out, const std::string& label, const ShownSide& side, bool missing) {
  out += "{\"label\":";
  core::append_json_string(out, label);
  if (side.last_cut) out += ",\"lastCut\":true";
  out += ",\"lines\":[";
  std::size_t index = 0;
  for_each_leading_line(side.part, side.count, [&](std::string_view line) {
    if (index > 0) out += ',';
    ++index;
    if (side.last_cut && index == side.count) {
      core::append_json_string(out, std::string(line) + std::string(kCutLineMark));
    } else {
      core::append_json_string(out, line);
    }
  });
  out += missing ? "],\"missing\":true}" : "]}";
}

// The reply for sides beyond the compare limit: their sizes, and whether they differ (git named
// the file, or one side holds it and the other does not).
std::string too_large_view(const std::string& file, const std::string& left_label,
                           std::uint64_t left_size, const std::string& right_label,
                           std::uint64_t right_size, bool differ) {
  return core::to_json_text(core::Json{{"differ", differ},
                                       {"file", file},
                                       {"left", {{"label", left_label}, {"size", left_size}}},
                                       {"right", {{"label", right_label}, {"size", right_size}}},
                                       {"tooLarge", true}});
}

// The pair view's members that say what changed besides lines: a mode, a submodule's commit.
void append_changes(std::string& out, const PairDiff& read) {
  if (read.mode) {
    out += ",\"mode\":{\"new\":";
    core::append_json_string(out, read.mode->new_mode);
    out += ",\"old\":";
    core::append_json_string(out, read.mode->old_mode);
    out += '}';
  }
}

void append_submodule(std::string& out, const PairDiff& read) {
  if (!read.submodule) return;
  out += ",\"submodule\":{\"new\":";
  core::append_json_string(out, read.submodule->new_commit);
  out += ",\"old\":";
  core::append_json_string(out, read.submodule->old_commit);
  out += '}';
}

// What the two sides are: git's diff of them, whether each holds the file, and what to read
// for the old side's text (a blob, or "REV:PATH"; none when it holds no file).
struct Compared {
  PairDiff diff;
  bool left_missing = true;
  bool right_missing = true;
  std::string old_object;
  // The sizes, where they are known before any text is read.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> sizes;
};

// The new side's size: the work-tree file's, or the blob's that the revision `to` holds.
std::uint64_t new_side_size(const std::string& folder, const std::string& to, bool worktree,
                            const std::string& file) {
  return worktree ? side_size_at(folder, std::string(kWorktree), file)
                  : blob_size_at(folder, to, file).value_or(0);
}

// git's comparison of the file, and where it names no change, the point's file (the same on
// both sides) or a work-tree file that git does not track (all of it added).
// `to` is the revision named, or "WORKTREE" when `worktree`: a revision of that name is git's to
// judge, never the disk.
core::Result<Compared> compare(const std::string& folder, const ListedPaths& paths,
                               const std::string& from, const std::string& to, bool worktree) {
  auto diff =
      file_pair_diff(folder, paths, from, worktree ? std::nullopt : std::optional<std::string>(to),
                     kMaxPairLines, kMaxPairBytes);
  if (!diff.ok()) return diff.failure();
  Compared compared;
  compared.diff = std::move(diff).value();
  const PairDiff& read = compared.diff;
  if (read.changed) {
    compared.left_missing = !read.old_file;
    compared.right_missing = !read.new_file;
    if (read.old_file)
      compared.old_object = read.old_blob.empty() ? from + ":" + paths.committed : read.old_blob;
    return compared;
  }
  if (const auto blob = blob_entry(folder, from, paths.committed)) {
    compared.left_missing = compared.right_missing = false;
    compared.old_object = blob->oid;
    compared.sizes = {blob->size,
                      worktree ? new_side_size(folder, to, true, paths.work_tree) : blob->size};
    return compared;
  }
  if (!worktree || !is_untracked_file(folder, paths.work_tree)) return compared;
  compared.right_missing = false;
  compared.sizes = {0, new_side_size(folder, to, true, paths.work_tree)};
  if (compared.sizes->second > kCompareLimit) return compared;
  auto untracked = untracked_file_diff(folder, paths.work_tree, kMaxPairLines, kMaxPairBytes);
  if (!untracked.ok()) return untracked.failure();
  compared.diff = std::move(untracked).value();
  return compared;
}

}  // namespace

std::string short_rev_label(const std::string& folder, const std::string& revision) {
  if (revision == kWorktree) return kWorktreeLabel;
  const auto label = rev_label(folder, revision);
  if (label.ok()) return label.value();
  // The first 7 characters; a validated revision is ASCII, but cut at a character boundary anyway.
  std::size_t end = 0;
  for (std::size_t count = 0; end < revision.size() && count < 7; ++count) {
    ++end;
    while (end < revision.size() && (static_cast<unsigned char>(revision[end]) & 0xC0) == 0x80)
      ++end;
  }
  return revision.substr(0, end);
}

core::Result<std::string> file_pair_view(const std::string& folder, const ListedPaths& paths,
                                         const std::string& from, const std::string& to) {
  const auto listed = resolve_listed_file(folder, paths);
  if (!listed.ok()) return core::fail("此目录还没有开启代码备份");
  return listed_file_pair_view(listed.value(), paths.work_tree, from, to);
}

core::Result<std::string> listed_file_pair_view(const ListedFile& listed, const std::string& file,
                                                const std::string& from_text,
                                                const std::string& to_text) {
  // Every path is read from the repository's top, where the lists name them from.
  const std::string& folder = listed.top;
  const auto from = validate_commit_id(from_text);
  if (!from.ok()) return from.failure();
  const bool worktree = to_text == kWorktree;
  std::string to = to_text;
  if (!worktree) {
    const auto checked = validate_commit_id(to_text);
    if (!checked.ok()) return checked.failure();
    to = checked.value();
  }
  const auto resolved = resolve_lossy_names(folder, listed.paths, {from.value(), to});
  if (!resolved.ok()) return resolved.failure();
  const ListedPaths& paths = resolved.value();

  // A work-tree file that holds a zero byte early is answered binary before anything is run for
  // the old side, unless git may compare it as something else (a filter, an encoding, a
  // textconv). One that lies beyond a link out of the workspace is not read at all.
  const std::string binary_form = core::to_json_text(core::Json{{"binary", true}, {"file", file}});
  if (worktree) {
    const auto probe = read_worktree_file_start(folder, paths.work_tree, kBinaryProbeBytes);
    if (probe.ok()) {
      if (looks_binary(probe->bytes) && !may_be_converted(folder, paths.work_tree))
        return binary_form;
    } else if (lies_beyond_link_out_of_folder(folder, paths.work_tree)) {
      return core::fail("该文件经由指向工作区之外的链接，不予读取：" + file);
    }
  }

  // git's diff of the two whole sides gives the hunks, numbered in the whole texts it compared,
  // and the added lines the new side shows; the old side's text is read as git compared it, and
  // the new side is that text with git's hunks applied: the lines shown and the hunks are of
  // one version, whatever is written to the file meanwhile.
  auto compared = compare(folder, paths, from.value(), to, worktree);
  if (!compared.ok()) return compared.failure();
  const PairDiff& read = compared->diff;

  const auto left_label = rev_label(folder, from.value());
  if (!left_label.ok()) return left_label.failure();
  std::string right_label = kWorktreeLabel;
  if (!worktree) {
    const auto label = rev_label(folder, to);
    if (!label.ok()) return label.failure();
    right_label = label.value();
  }

  // A side beyond the compare limit is binary to git by its size: the reply gives both sizes and
  // whether the versions differ. git's own test of a binary file, attributes included, gives
  // the binary form.
  if (read.binary || compared->sizes) {
    const auto [left_size, right_size] = compared->sizes.value_or(std::pair{
        compared->left_missing ? 0 : side_size_at(folder, from.value(), paths.committed),
        compared->right_missing ? 0 : new_side_size(folder, to, worktree, paths.work_tree)});
    if (left_size > kCompareLimit || right_size > kCompareLimit) {
      return too_large_view(file, left_label.value(), left_size, right_label, right_size,
                            read.changed || compared->left_missing != compared->right_missing);
    }
    if (read.binary) return binary_form;
  }

  PairSides builder(read, kMaxPairBytes, kMaxPairLines);
  bool unreadable = false;
  if (!compared->old_object.empty()) {
    unreadable = !read_compared_text(folder, compared->old_object, paths.committed, builder).ok();
  }
  PairSideTexts texts = builder.finish();
  const bool unaligned = texts.unaligned || unreadable;
  if (unaligned) texts.left = texts.right = platform::FileStart();

  std::string hunks = "[";
  for (const auto& hunk : read.hunks) {
    if (hunks.size() > 1) hunks += ',';
    append_pair_hunk_json(hunks, hunk);
  }
  hunks += ']';
  const ShownSide left = shown_side(texts.left);
  const ShownSide right = shown_side(texts.right);

  // The members in ascending key order, as every reply has them.
  const bool truncated = left.cut || right.cut || read.more_hunks > 0;
  std::string text;
  // Room for both sides' lines, their quotes and commas, and the hunks: one allocation, not a
  // series of ever larger copies.
  std::size_t room = hunks.size() + file.size() + 512;
  for (const auto* side : {&left, &right}) room += side->part.size() + 3 * side->count;
  text.reserve(room);
  text += "{\"file\":";
  core::append_json_string(text, file);
  text += ",\"hunks\":" + hunks + ",\"left\":";
  append_side(text, left_label.value(), left, compared->left_missing);
  append_changes(text, read);
  if (read.more_hunks > 0) text += ",\"moreHunks\":" + std::to_string(read.more_hunks);
  text += ",\"right\":";
  append_side(text, right_label, right, compared->right_missing);
  append_submodule(text, read);
  text += truncated ? ",\"truncated\":true" : ",\"truncated\":false";
  text += unaligned ? ",\"unaligned\":true}" : "}";
  return text;
}

core::Result<std::string> backup_file_pair_diff_blocking(const std::string& path,
                                                         const ListedPaths& paths,
                                                         const std::string& from,
                                                         const std::string& to) {
  std::error_code error;
  if (!std::filesystem::is_directory(core::utf8_path(path), error))
    return core::fail("目录不存在：" + path);
  return file_pair_view(path, paths, from, to);
}

shell::CommandReply backup_file_pair_diff_command(const shell::CommandArgs& args,
                                                  const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  const auto paths = read_listed_paths(args);
  if (!paths.ok()) return shell::CommandReply::error(paths.error());
  const auto values = args.texts({"from", "to"});
  if (!values.ok()) return shell::CommandReply::error(values.error());
  return shell::CommandReply::from(
      backup_file_pair_diff_blocking(path.value(), paths.value(), values->at(0), values->at(1)));
}

}  // namespace backup
