#include "backup/pair_sources.h"

#include <charconv>
#include <vector>

#include "backup/diff_settings.h"
#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "backup/revision.h"

namespace backup {
namespace {

// A path as a glob pattern that matches just itself: each character that a pattern gives a
// meaning stands alone in brackets (a backslash would be a folder's separator on Windows).
std::string glob_of_path(const std::string& path) {
  std::string pattern;
  for (const char c : path) {
    if (c == '*' || c == '?' || c == '[') {
      pattern += {'[', c, ']'};
    } else if (c == '\\') {
      pattern += "[\\\\]";
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// "--" and the file's paths as git's diff takes them: each one literal, never a pattern for
// others ("[ab].txt", ":(glob)*"), and never the files of a folder of that name at either point
// (a submodule of that name is kept: it is the entry itself); a rename with both of its paths,
// so that git pairs them.
void append_file_pathspecs(std::vector<std::string>& args, const ListedPaths& paths) {
  args.push_back("--");
  std::vector<const std::string*> files = {&paths.committed};
  if (paths.renamed()) files.push_back(&paths.work_tree);
  for (const std::string* file : files) {
    args.push_back(":(literal)" + *file);
    args.push_back(":(glob,exclude)" + glob_of_path(*file) + "/**");
  }
}

core::Result<PairDiff> read_diff(const std::string& top, const std::vector<std::string>& args,
                                 ExitOne exit_one, std::size_t kept_lines, std::size_t kept_bytes) {
  PairDiffReader reader(kept_lines, kept_bytes);
  const auto diff = run_git_streamed(
      top, args,
      [&reader](std::string_view piece) {
        reader.feed(piece);
        return true;
      },
      view_git_environment(), exit_one);
  if (!diff.ok()) return diff.failure();
  return reader.finish();
}

}  // namespace

core::Result<PairDiff> file_pair_diff(const std::string& top, const ListedPaths& paths,
                                      const std::string& from, const std::optional<std::string>& to,
                                      std::size_t kept_lines, std::size_t kept_bytes) {
  std::vector<std::string> args = view_diff_command(false, paths.renamed());
  args.insert(args.end(), {"-U0", "--full-index", from});
  if (to) args.push_back(*to);
  append_file_pathspecs(args, paths);
  return read_diff(top, args, ExitOne::Failure, kept_lines, kept_bytes);
}

core::Result<PairDiff> untracked_file_diff(const std::string& top, const std::string& file,
                                           std::size_t kept_lines, std::size_t kept_bytes) {
  // Paths, not pathspecs: "/dev/null" stands for no file here on every system git runs on.
  std::vector<std::string> args = view_diff_command(false, false);
  args.insert(args.end(), {"--no-index", "-U0", "--full-index", "--", "/dev/null", file});
  return read_diff(top, args, ExitOne::Differ, kept_lines, kept_bytes);
}

core::Status read_compared_text(const std::string& top, const std::string& object,
                                const std::string& path, PairSides& sides) {
  const auto run = run_git_streamed(top, {"cat-file", "--textconv", "--path=" + path, object},
                                    [&sides](std::string_view piece) { return sides.feed(piece); });
  if (!run.ok()) return run.failure();
  return core::ok_status();
}

std::optional<BlobEntry> blob_entry(const std::string& top, const std::string& revision,
                                    const std::string& file) {
  // "MODE TYPE OID SIZE\tPATH": the entry of the path itself, never of what lies under it.
  const auto listing = run_git_bytes(
      top, {"--literal-pathspecs", "ls-tree", "-l", "-z", "--full-tree", revision, "--", file});
  if (!listing.ok()) return std::nullopt;
  NulPieces entries(listing.value());
  while (const auto entry = entries.next()) {
    const auto tab = entry->find('\t');
    if (tab == std::string_view::npos || entry->substr(tab + 1) != file) continue;
    const std::string_view fields = entry->substr(0, tab);
    const auto type_at = fields.find(' ');
    const auto oid_at = fields.find(' ', type_at + 1);
    if (type_at == std::string_view::npos || oid_at == std::string_view::npos) return std::nullopt;
    if (fields.substr(type_at + 1, oid_at - type_at - 1) != "blob") return std::nullopt;
    std::string_view rest = fields.substr(oid_at + 1);
    const auto size_at = rest.find(' ');
    BlobEntry blob{std::string(rest.substr(0, size_at)), 0};
    if (size_at == std::string_view::npos) return std::nullopt;
    rest = rest.substr(rest.find_first_not_of(' ', size_at));
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), blob.size);
    if (error != std::errc()) return std::nullopt;
    return blob;
  }
  return std::nullopt;
}

bool is_untracked_file(const std::string& top, const std::string& file) {
  std::vector<std::string> args = view_git_settings();
  args.insert(args.end(), {"ls-files", "-z", "--others", "--", ":(literal)" + file});
  const auto listing = run_git_bytes(top, args);
  if (!listing.ok()) return false;
  NulPieces entries(listing.value());
  while (const auto entry = entries.next()) {
    if (*entry == file) return true;
  }
  return false;
}

bool may_be_converted(const std::string& top, const std::string& file) {
  const auto answer = run_git_bytes(
      top, {"check-attr", "-z", "filter", "working-tree-encoding", "diff", "--", file});
  if (!answer.ok()) return true;
  // "PATH\0ATTRIBUTE\0VALUE\0" for each attribute asked.
  NulPieces pieces(answer.value());
  while (const auto path = pieces.next()) {
    const auto attribute = pieces.next();
    const auto value = pieces.next();
    if (!attribute || !value) return true;
    if (*value != "unspecified" && *value != "unset") return true;
  }
  return false;
}

}  // namespace backup
