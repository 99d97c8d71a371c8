#include "backup/commit_files.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backup/git_runner.h"
#include "backup/name_status.h"
#include "backup/numstat.h"
#include "backup/revision.h"

namespace backup {
namespace {

struct LineCounts {
  std::optional<std::int64_t> ins;
  std::optional<std::int64_t> del;
};

core::Json count_json(const std::optional<std::int64_t>& count) {
  return count ? core::Json(*count) : core::Json(nullptr);
}

// An entry's place in the list: its old path (empty for none) and its path, joined by a NUL,
// which no path holds, so that no two different entries share one.
std::string entry_key(const NameStatusEntry& entry) {
  return entry.old_file.value_or(std::string()) + '\0' + entry.file;
}

}  // namespace

core::Json join_commit_files(std::string_view name_status_output, std::string_view numstat_output) {
  std::vector<std::string> order;
  std::unordered_map<std::string, NameStatusEntry> entries;
  NulPieces names(name_status_output);
  while (auto entry = parse_name_status_line(names)) {
    std::string key = entry_key(*entry);
    auto [slot, inserted] = entries.try_emplace(key);
    if (inserted) order.push_back(std::move(key));
    slot->second = std::move(*entry);
  }

  // Counts are found under the path, for a rename or copy the new path.
  std::unordered_map<std::string, LineCounts> counts;
  NulPieces numbers(numstat_output);
  while (const auto entry = parse_numstat_entry(numbers)) {
    LineCounts read;
    if (entry->added != "-" && entry->deleted != "-") {
      read.ins = parse_signed_count(entry->added);
      read.del = parse_signed_count(entry->deleted);
    }
    counts[std::string(entry->file)] = read;
  }

  core::Json list = core::Json::array();
  for (const auto& key : order) {
    const NameStatusEntry& entry = entries.at(key);
    const auto found = counts.find(entry.file);
    const LineCounts read = found == counts.end() ? LineCounts{} : found->second;
    core::Json json = to_json(entry);
    json["del"] = count_json(read.del);
    json["ins"] = count_json(read.ins);
    list.push_back(std::move(json));
  }
  return list;
}

core::Result<std::string> backup_commit_files_blocking(const std::string& path,
                                                       const std::string& hash) {
  if (!is_git_repo(path)) return core::fail("此目录还没有开启代码备份");
  const auto commit = validate_commit_id(hash);
  if (!commit.ok()) return commit.failure();
  // Both listings NUL-separated: every path whole, and a rename's two paths apart.
  const auto names = run_git(path, {"show", "--name-status", "-z", "--pretty=format:", commit.value()});
  if (!names.ok()) return names.failure();
  const auto numbers = run_git(path, {"show", "--numstat", "-z", "--pretty=format:", commit.value()});
  if (!numbers.ok()) return numbers.failure();
  return core::to_json_text(join_commit_files(names.value(), numbers.value()));
}

shell::CommandReply backup_commit_files_command(const shell::CommandArgs& args,
                                                const shell::CommandContext&) {
  const auto values = args.texts({"path", "hash"});
  if (!values.ok()) return shell::CommandReply::error(values.error());
  return shell::CommandReply::from(backup_commit_files_blocking(values->at(0), values->at(1)));
}

}  // namespace backup
