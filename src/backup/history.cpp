#include "backup/history.h"

#include <unordered_set>

#include "backup/git_runner.h"
#include "backup/numstat.h"
#include "backup/output_lines.h"
#include "core/text.h"

namespace backup {
namespace {

// Every field and record of the history query ends at a zero byte, which no commit message,
// name or path can hold.
constexpr char kSeparator = '\0';
constexpr std::size_t kHeaderFields = 5;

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
  return {"log", "-z", "-n", "200", "--pretty=format:%H%x00%h%x00%aI%x00%an%x00%s", "--numstat"};
}

core::Json parse_history_output(std::string_view output) {
  core::Json entries = core::Json::array();
  const std::vector<std::string_view> pieces = split_all(output, kSeparator);
  std::size_t next = 0;
  const auto take = [&]() { return next < pieces.size() ? pieces[next++] : std::string_view{}; };
  while (next < pieces.size()) {
    // An empty piece ends a commit's numstat entries.
    if (pieces[next].empty()) {
      ++next;
      continue;
    }
    std::string_view header[kHeaderFields];
    for (auto& field : header) field = take();
    // The subject holds no line feed: one after it opens the commit's first numstat entry,
    // and the entries go on up to the next empty piece. Without one the commit has none.
    const std::size_t feed = header[4].find('\n');
    const std::string_view subject = header[4].substr(0, feed);

    std::uint64_t files = 0;
    std::int64_t ins = 0;
    std::int64_t del = 0;
    const auto count = [&](std::string_view entry) {
      const auto fields = split_tab_fields(entry, 3);
      if (fields.size() < 3) return;
      // A rename's entry has an empty path; its old and new paths follow as pieces of their own.
      if (fields[2].empty()) {
        take();
        take();
      }
      ++files;
      if (fields[0] == "-" && fields[1] == "-") return;
      ins = wrapping_add(ins, parse_signed_count(fields[0]).value_or(0));
      del = wrapping_add(del, parse_signed_count(fields[1]).value_or(0));
    };
    if (feed != std::string_view::npos) {
      count(header[4].substr(feed + 1));
      while (next < pieces.size() && !pieces[next].empty()) count(take());
    }

    const std::string_view hash = core::trim(header[0]);
    if (hash.empty()) continue;
    entries.push_back(core::Json{{"author", std::string(header[3])},
                                 {"date", std::string(header[2])},
                                 {"del", del},
                                 {"files", files},
                                 {"hash", std::string(hash)},
                                 {"ins", ins},
                                 {"short", std::string(header[1])},
                                 {"subject", std::string(subject)}});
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
