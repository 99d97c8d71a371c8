#include "backup/pair_view.h"

#include <filesystem>

#include "backup/blob_reader.h"
#include "backup/git_runner.h"
#include "backup/hunk_parser.h"
#include "backup/output_lines.h"
#include "backup/part_diff.h"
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

// The lines shown of a side: its first part (without a character that the byte bound cut),
// then its first 6000 lines; `bytes` the part that holds them, their line ends included; `cut`
// when the side held more than is shown.
struct ShownSide {
  LeadingLines lines;
  std::string_view bytes;
  bool cut = false;
};

ShownSide shown_side(const platform::FileStart& start) {
  const std::string_view part = first_part_bytes(start);
  ShownSide side{leading_output_lines(part, kMaxPairLines), part};
  side.cut = start.more || side.lines.more;
  if (side.lines.more && !side.lines.lines.empty()) {
    // More lines follow the last one shown: its line feed is there, a carriage return maybe before.
    const std::string_view last = side.lines.lines.back();
    std::size_t end = static_cast<std::size_t>(last.data() - part.data()) + last.size();
    if (part[end] == '\r') ++end;
    side.bytes = part.substr(0, end + 1);
  }
  return side;
}

// One side {"label","lines"} written straight as JSON text: a side holds up to 6000 lines, and
// building them as a JSON value first cost more than the git runs behind them. A line that is
// not UTF-8 is written as its lossy decoding.
void append_side(std::string& out, const std::string& label, const std::vector<std::string_view>& lines) {
  out += "{\"label\":";
  core::append_json_string(out, label);
  out += ",\"lines\":[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ',';
    core::append_json_string(out, lines[i]);
  }
  out += "]}";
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
    auto start = read_worktree_file_start(folder, paths.work_tree, kMaxPairBytes);
    if (start.ok()) {
      if (looks_binary(start->bytes)) return binary_form;
      right_start = std::move(start).value();
    } else if (lies_beyond_link_out_of_folder(folder, paths.work_tree)) {
      return core::fail("该文件经由指向工作区之外的链接，不予读取：" + file);
    }
  }

  // A point that holds no file there (a folder, a submodule, nothing) has no lines.
  const platform::FileStart left_start =
      blob_start_at(folder, from.value(), paths.committed, kMaxPairBytes).value_or(platform::FileStart());
  if (!worktree) {
    right_start = blob_start_at(folder, to, paths.work_tree, kMaxPairBytes).value_or(platform::FileStart());
  }

  // git's bytes as they come: a line is decoded (invalid sequences replaced) only as it is
  // written, which gives the same text as decoding the whole output first.
  const ShownSide left = shown_side(left_start);
  const ShownSide right = shown_side(right_start);

  // Only the headers are kept of git's diff, which holds both versions of every changed line. A
  // side beyond its bound is compared as far as it is shown: git's diff of the whole sides
  // would hold both of them.
  PairDiffReader reader;
  const auto feed = [&reader](std::string_view piece) {
    reader.feed(piece);
    return true;
  };
  if (left_start.more || right_start.more) {
    const auto compared = diff_first_parts(folder, paths, left.bytes, right.bytes, {"--no-color", "-U0"}, feed);
    if (!compared.ok()) return compared.failure();
    if (!compared.value()) return binary_form;
  } else {
    std::vector<std::string> diff_args = {"diff", "--no-color", "-U0", from.value()};
    if (!worktree) diff_args.push_back(to);
    append_file_pathspecs(diff_args, paths);
    const auto diff = run_git_streamed(folder, diff_args, feed);
    if (!diff.ok()) return diff.failure();
  }
  const PairDiff read = reader.finish();
  // git's own test of a binary file, attributes included, for a change at either point.
  if (read.binary) return binary_form;

  std::string hunks = "[";
  for (const auto& hunk : read.hunks) {
    if (hunks.size() > 1) hunks += ',';
    append_hunk_json(hunks, hunk);
  }
  hunks += ']';

  const auto left_label = rev_label(folder, from.value());
  if (!left_label.ok()) return left_label.failure();
  std::string right_label = kWorktreeLabel;
  if (!worktree) {
    const auto label = rev_label(folder, to);
    if (!label.ok()) return label.failure();
    right_label = label.value();
  }

  // The members in ascending key order, as every reply has them.
  const bool truncated = left.cut || right.cut;
  std::string text;
  // Room for both sides' lines, their quotes and commas, and the hunks: one allocation, not a
  // series of ever larger copies.
  std::size_t room = hunks.size() + file.size() + 256;
  for (const auto* side : {&left, &right}) {
    for (const auto line : side->lines.lines) room += line.size() + 4;
  }
  text.reserve(room);
  text += "{\"file\":";
  core::append_json_string(text, file);
  text += ",\"hunks\":" + hunks + ",\"left\":";
  append_side(text, left_label.value(), left.lines.lines);
  text += ",\"right\":";
  append_side(text, right_label, right.lines.lines);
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
