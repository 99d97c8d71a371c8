#include "backup/commit_files.h"

#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backup/git_runner.h"
#include "backup/name_status.h"
#include "backup/numstat.h"
#include "backup/revision.h"
#include "core/text.h"

namespace backup {
namespace {

struct ChangeCode {
  std::string status;
  std::string lookup_key;
};

struct LineCounts {
  std::optional<std::int64_t> ins;
  std::optional<std::int64_t> del;
};

core::Json count_json(const std::optional<std::int64_t>& count) {
  return count ? core::Json(*count) : core::Json(nullptr);
}

}  // namespace

core::Json join_commit_files(std::string_view name_status_output, std::string_view numstat_output) {
  std::vector<std::string> order;
  std::unordered_map<std::string, ChangeCode> codes;
  OutputLines lines(name_status_output);
  while (auto entry = parse_name_status_line(lines)) {
    auto [slot, inserted] = codes.try_emplace(entry->file);
    if (inserted) order.push_back(entry->file);
    slot->second = ChangeCode{std::move(entry->status), std::move(entry->new_path)};
  }

  std::unordered_map<std::string, LineCounts> counts;
  for (const auto& line : core::output_lines(numstat_output)) {
    const auto fields = split_tab_fields(line, 3);
    if (fields.size() < 3) continue;
    LineCounts entry;
    if (fields[0] != "-" && fields[1] != "-") {
      entry.ins = parse_signed_count(fields[0]);
      entry.del = parse_signed_count(fields[1]);
    }
    counts[numstat_lookup_key(fields[2])] = entry;
  }

  core::Json list = core::Json::array();
  for (const auto& display : order) {
    const ChangeCode& code = codes.at(display);
    const auto found = counts.find(code.lookup_key);
    const LineCounts entry = found == counts.end() ? LineCounts{} : found->second;
    list.push_back(core::Json{{"del", count_json(entry.del)},
                              {"file", display},
                              {"ins", count_json(entry.ins)},
                              {"status", code.status}});
  }
  return list;
}

core::Result<std::string> backup_commit_files_blocking(const std::string& path,
                                                       const std::string& hash) {
  if (!is_git_repo(path)) return core::fail("此目录还没有开启代码备份");
  const auto commit = validate_commit_id(hash);
  if (!commit.ok()) return commit.failure();
  const auto names = run_git(path, {"show", "--name-status", "--pretty=format:", commit.value()});
  if (!names.ok()) return names.failure();
  const auto numbers = run_git(path, {"show", "--numstat", "--pretty=format:", commit.value()});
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
