#include "backup/history.h"

#include <unordered_set>

#include "backup/git_runner.h"
#include "backup/numstat.h"
#include "backup/output_lines.h"
#include "core/text.h"

namespace backup {
namespace {

constexpr char kRecordStart = '\x01';
constexpr char kFieldSeparator = '\x1f';

std::vector<std::string_view> split_all(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return pieces;
}

std::string_view field_at(const std::vector<std::string_view>& fields, std::size_t index) {
  return index < fields.size() ? fields[index] : std::string_view{};
}

// Counts come from outside input; a sum past the 64-bit range wraps instead of being undefined.
std::int64_t wrapping_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Marks every entry whose hash is one of `off_branch` with "offBranch": true; the others keep
// their keys as they are.
void mark_off_branch(core::Json& entries, const std::vector<std::string>& off_branch) {
  if (off_branch.empty()) return;
  const std::unordered_set<std::string> marked(off_branch.begin(), off_branch.end());
  for (auto& entry : entries) {
    const auto hash = entry.find("hash");
    if (hash != entry.end() && hash->is_string() && marked.count(hash->get<std::string>()) > 0) {
      entry["offBranch"] = true;
    }
  }
}

}  // namespace

std::vector<std::string> history_query_args() {
  return {"log", "-n", "200", "--pretty=format:\x01%H\x1f%h\x1f%aI\x1f%an\x1f%s", "--numstat"};
}

core::Json parse_history_output(std::string_view output) {
  core::Json entries = core::Json::array();
  for (const std::string_view record : split_all(output, kRecordStart)) {
    if (core::is_blank(record)) continue;
    const auto lines = split_all(record, '\n');
    const auto header = split_all(lines.front(), kFieldSeparator);
    const std::string_view hash = core::trim(field_at(header, 0));
    if (hash.empty()) continue;

    std::uint64_t files = 0;
    std::int64_t ins = 0;
    std::int64_t del = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const auto pieces = split_tab_fields(core::trim_end(lines[i]), 3);
      if (pieces.size() < 3) continue;
      ++files;
      if (pieces[0] == "-" && pieces[1] == "-") continue;
      ins = wrapping_add(ins, parse_signed_count(pieces[0]).value_or(0));
      del = wrapping_add(del, parse_signed_count(pieces[1]).value_or(0));
    }
    entries.push_back(core::Json{{"author", std::string(field_at(header, 3))},
                                 {"date", std::string(field_at(header, 2))},
                                 {"del", del},
                                 {"files", files},
                                 {"hash", std::string(hash)},
                                 {"ins", ins},
                                 {"short", std::string(field_at(header, 1))},
                                 {"subject", std::string(field_at(header, 4))}});
  }
  return entries;
}

core::Result<std::string> backup_log_blocking(const std::string& path) {
  if (!is_git_repo(path)) return core::fail("此目录还没有开启代码备份");
  // The commits that a restore left behind and the branch does not hold. Without any (or
  // without a first commit, where this run fails) the history is the branch's alone, and a
  // repository without commits gets git's own text for that from the query below.
  const std::string glob = std::string("--glob=") + kBeforeRestoreRefs;
  const auto left_behind = run_git(path, {"rev-list", glob, "--not", "HEAD", "--"});
  const std::vector<std::string> off_branch =
      left_behind.ok() ? split_output_lines(left_behind.value()) : std::vector<std::string>{};

  std::vector<std::string> args = history_query_args();
  if (!off_branch.empty()) args.insert(args.end(), {"HEAD", glob, "--"});
  const auto output = run_git(path, args);
  if (!output.ok()) return output.failure();
  core::Json entries = parse_history_output(output.value());
  mark_off_branch(entries, off_branch);
  return core::to_json_text(entries);
}

shell::CommandReply backup_log_command(const shell::CommandArgs& args,
                                       const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  return shell::CommandReply::from(backup_log_blocking(path.value()));
}

}  // namespace backup
