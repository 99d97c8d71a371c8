#include "backup/pair_view.h"

#include <algorithm>
#include <filesystem>

#include "backup/blob_reader.h"
#include "backup/diff_settings.h"
#include "backup/git_runner.h"
#include "backup/hunk_parser.h"
#include "backup/output_lines.h"
#include "backup/revision.h"
#include "backup/worktree_file.h"
#include "core/text.h"
#include "core/paths.h"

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

// The work-tree side as far as its shown lines: a first small read holds them for most files.
core::Result<platform::FileStart> worktree_shown_start(const std::string& folder, const std::string& file) {
  constexpr std::size_t kFirstRead = 128 * 1024;
  auto start = read_worktree_file_start(folder, file, kFirstRead);
  if (start.ok() && start->more &&
      static_cast<std::size_t>(std::count(start->bytes.begin(), start->bytes.end(), '\n')) < kMaxPairLines) {
    start = read_worktree_file_start(folder, file, kMaxPairBytes);
  }
  if (start.ok()) {
    keep_leading_lines(start.value(), kMaxPairLines);
    start->bytes.shrink_to_fit();  // the read's room is let go while the other side is read
  }
  return start;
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
  const bool more_lines = for_each_leading_line(side.part, kMaxPairLines, [&side](std::string_view) { ++side.count; });
  side.cut = start.more || more_lines;
  side.last_cut = start.more && !more_lines && !side.part.empty() && side.part.back() != '\n';
  return side;
}

// One side {"label","lines"} written straight as JSON text: a side holds up to 6000 lines, and
// building them as a JSON value first cost more than the git runs behind them. A line that is
// not UTF-8 is written as its lossy decoding.
void append_side(std::string& out, const std::string& label, const ShownSide& side) {
  out += "{\"label\":";
  core::append_json_string(out, label);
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
  out += "]}";
}

// The reply for sides beyond the compare limit: their sizes, and whether git found them to
// differ (a section that names them binary, or any hunk).
std::string too_large_view(const std::string& file, const std::string& left_label, std::uint64_t left_size,
                           const std::string& right_label, std::uint64_t right_size, bool differ) {
  return core::to_json_text(core::Json{{"differ", differ},
                                       {"file", file},
                                       {"left", {{"label", left_label}, {"size", left_size}}},
                                       {"right", {{"label", right_label}, {"size", right_size}}},
                                       {"tooLarge", true}});
}

// "--" and the file's paths as git's diff takes them: each one literal, never a pattern for
// others ("[ab].txt", ":(glob)*"), and never the files of a folder of that name at either point;
// a rename with both of its paths, so that git pairs them.
void append_file_pathspecs(std::vector<std::string>& args, const ListedPaths& paths) {
  args.push_back("--");
  std::vector<const std::string*> files = {&paths.committed};
  if (paths.renamed()) files.push_back(&paths.work_tree);
  for (const std::string* file : files) {
    args.push_back(":(literal)" + *file);
    args.push_back(":(literal,exclude)" + *file + "/");
  }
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
                                                const std::string& from_text, const std::string& to_text) {
  // Every path is read from the repository's top, where the lists name them from.
  const std::string& folder = listed.top;
  const ListedPaths& paths = listed.paths;
  const auto from = validate_commit_id(from_text);
  if (!from.ok()) return from.failure();
  const bool worktree = to_text == kWorktree;
  std::string to = to_text;
  if (!worktree) {
    const auto checked = validate_commit_id(to_text);
    if (!checked.ok()) return checked.failure();
    to = checked.value();
  }

  // The work-tree side is read first, so that a binary file is answered before anything is
  // run for the left side. Each side is read only as far as its byte bound. A side that cannot
  // be read has no lines; one that lies beyond a link out of the workspace is not read at all,
  // and the comparison says so.
  const std::string binary_form = core::to_json_text(core::Json{{"binary", true}, {"file", file}});
  platform::FileStart right_start;
  if (worktree) {
    auto start = worktree_shown_start(folder, paths.work_tree);
    if (start.ok()) {
      if (looks_binary(start->bytes)) return binary_form;
      right_start = std::move(start).value();
    } else if (lies_beyond_link_out_of_folder(folder, paths.work_tree)) {
      return core::fail("该文件经由指向工作区之外的链接，不予读取：" + file);
    }
  }

  // A point that holds no file there (a folder, a submodule, nothing) has no lines.
  const platform::FileStart left_start =
      blob_start_at(folder, from.value(), paths.committed, kMaxPairBytes, 0, kMaxPairLines).value_or(platform::FileStart());
  if (!worktree) {
    right_start =
        blob_start_at(folder, to, paths.work_tree, kMaxPairBytes, 0, kMaxPairLines).value_or(platform::FileStart());
  }

  // The sizes of the sides that hold more than was read; the bytes read of the others.
  const std::uint64_t left_size =
      left_start.more ? side_size_at(folder, from.value(), paths.committed) : left_start.bytes.size();
  const std::uint64_t right_size = right_start.more ? side_size_at(folder, worktree ? std::string(kWorktree) : to,
                                                                   paths.work_tree)
                                                    : right_start.bytes.size();
  const bool too_large = left_size > kCompareLimit || right_size > kCompareLimit;

  // git's diff of the two whole sides gives the hunks, numbered in the whole files; only its
  // headers are kept, never a changed line. A side beyond the compare limit is binary to git by
  // its size: its notice then says whether the versions differ, by their hashes.
  PairDiffReader reader;
  ViewRun run;
  run.large_worktree_side = worktree && right_size > kCompareLimit;
  std::vector<std::string> diff_args = view_diff_command(false, run);
  diff_args.insert(diff_args.end(), {"-U0", from.value()});
  if (!worktree) diff_args.push_back(to);
  append_file_pathspecs(diff_args, paths);
  const auto diff = run_git_streamed(folder, diff_args, [&reader](std::string_view piece) {
    reader.feed(piece);
    return true;
  });
  if (!diff.ok()) return diff.failure();
  const PairDiff read = reader.finish();
  // git's own test of a binary file, attributes included, for a change at either point.
  if (read.binary && !too_large) return binary_form;

  const auto left_label = rev_label(folder, from.value());
  if (!left_label.ok()) return left_label.failure();
  std::string right_label = kWorktreeLabel;
  if (!worktree) {
    const auto label = rev_label(folder, to);
    if (!label.ok()) return label.failure();
    right_label = label.value();
  }
  if (too_large) {
    return too_large_view(file, left_label.value(), left_size, right_label, right_size,
                          read.binary || !read.hunks.empty());
  }

  std::string hunks = "[";
  for (const auto& hunk : read.hunks) {
    if (hunks.size() > 1) hunks += ',';
    append_hunk_json(hunks, hunk);
  }
  hunks += ']';
  const ShownSide left = shown_side(left_start);
  const ShownSide right = shown_side(right_start);

  // The members in ascending key order, as every reply has them.
  const bool truncated = left.cut || right.cut || read.more_hunks > 0;
  std::string text;
  // Room for both sides' lines, their quotes and commas, and the hunks: one allocation, not a
  // series of ever larger copies.
  std::size_t room = hunks.size() + file.size() + 256;
  for (const auto* side : {&left, &right}) room += side->part.size() + 3 * side->count;
  text.reserve(room);
  text += "{\"file\":";
  core::append_json_string(text, file);
  text += ",\"hunks\":" + hunks + ",\"left\":";
  append_side(text, left_label.value(), left);
  if (read.more_hunks > 0) text += ",\"moreHunks\":" + std::to_string(read.more_hunks);
  text += ",\"right\":";
  append_side(text, right_label, right);
  text += truncated ? ",\"truncated\":true}" : ",\"truncated\":false}";
  return text;
}

core::Result<std::string> backup_file_pair_diff_blocking(const std::string& path,
                                                         const ListedPaths& paths,
                                                         const std::string& from,
                                                         const std::string& to) {
  std::error_code error;
  if (!std::filesystem::is_directory(core::utf8_path(path), error)) return core::fail("目录不存在：" + path);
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
