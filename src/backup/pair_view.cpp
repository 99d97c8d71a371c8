#include "backup/pair_view.h"

#include <filesystem>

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

core::Json side_json(std::string label, std::vector<std::string> lines) {
  core::Json list = core::Json::array();
  for (auto& line : lines) list.push_back(std::move(line));
  return core::Json{{"label", std::move(label)}, {"lines", std::move(list)}};
}

}  // namespace

std::vector<std::string> show_file_lines(const std::string& folder, const std::string& revision,
                                         const std::string& file) {
  const auto output = run_git(folder, {"show", revision + ":" + file});
  if (!output.ok()) return {};
  return split_output_lines(output.value());
}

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

core::Result<core::Json> file_pair_view(const std::string& folder, const std::string& file,
                                        const std::string& from_text, const std::string& to_text) {
  if (!is_git_repo(folder)) return core::fail("此目录还没有开启代码备份");
  const auto from = validate_commit_id(from_text);
  if (!from.ok()) return from.failure();
  const bool worktree = to_text == kWorktree;
  std::string to = to_text;
  if (!worktree) {
    const auto checked = validate_commit_id(to_text);
    if (!checked.ok()) return checked.failure();
    to = checked.value();
  }

  std::vector<std::string> left = show_file_lines(folder, from.value(), file);
  std::vector<std::string> right;
  std::vector<std::string> diff_args;
  if (worktree) {
    const auto bytes = read_worktree_file(folder, file);
    if (bytes.ok()) {
      if (looks_binary(bytes.value())) return core::Json{{"binary", true}, {"file", file}};
      right = split_output_lines(core::lossy_utf8(bytes.value()));
    }
    diff_args = {"--literal-pathspecs", "diff", "--no-color", "-U0", from.value(), "--", file};
  } else {
    right = show_file_lines(folder, to, file);
    diff_args = {"--literal-pathspecs", "diff", "--no-color", "-U0", from.value(), to, "--", file};
  }
  // The file is one path, never a pattern for others ("[ab].txt", ":(glob)*").
  const auto diff = run_git(folder, diff_args);
  if (!diff.ok()) return diff.failure();

  core::Json hunks = core::Json::array();
  for (const auto& line : core::output_lines(diff.value())) {
    if (core::starts_with(line, "@@")) hunks.push_back(hunk_to_json(parse_hunk_header(line)));
  }

  const auto left_label = rev_label(folder, from.value());
  if (!left_label.ok()) return left_label.failure();
  std::string right_label = kWorktreeLabel;
  if (!worktree) {
    const auto label = rev_label(folder, to);
    if (!label.ok()) return label.failure();
    right_label = label.value();
  }

  const bool truncated = left.size() > kMaxPairLines || right.size() > kMaxPairLines;
  if (left.size() > kMaxPairLines) left.resize(kMaxPairLines);
  if (right.size() > kMaxPairLines) right.resize(kMaxPairLines);
  return core::Json{{"file", file},
                    {"hunks", std::move(hunks)},
                    {"left", side_json(left_label.value(), std::move(left))},
                    {"right", side_json(std::move(right_label), std::move(right))},
                    {"truncated", truncated}};
}

core::Result<std::string> backup_file_pair_diff_blocking(const std::string& path,
                                                         const std::string& file,
                                                         const std::string& from,
                                                         const std::string& to) {
  std::error_code error;
  if (!std::filesystem::is_directory(core::utf8_path(path), error)) return core::fail("目录不存在：" + path);
  const auto view = file_pair_view(path, file, from, to);
  if (!view.ok()) return view.failure();
  return core::to_json_text(view.value());
}

shell::CommandReply backup_file_pair_diff_command(const shell::CommandArgs& args,
                                                  const shell::CommandContext&) {
  const auto values = args.texts({"path", "file", "from", "to"});
  if (!values.ok()) return shell::CommandReply::error(values.error());
  return shell::CommandReply::from(
      backup_file_pair_diff_blocking(values->at(0), values->at(1), values->at(2), values->at(3)));
}

}  // namespace backup
