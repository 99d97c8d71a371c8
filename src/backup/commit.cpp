#include "backup/commit.h"

#include <filesystem>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/output_lines.h"
#include "backup/writer_lock.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/shell_log.h"
#include "core/text.h"

namespace backup {
namespace {

constexpr char kNotARepository[] = "此目录还没有开启代码备份";

std::string commit_message(const std::string& given) {
  const std::string_view trimmed = core::trim(given);
  return trimmed.empty() ? std::string("手动备份") : std::string(trimmed);
}

/// The short hash of HEAD, trimmed.
GitRunResult short_head(const std::string& path) {
  auto result = run_git(path, {"rev-parse", "--short", "HEAD"});
  if (!result.ok()) return result;
  return std::string(core::trim(result.value()));
}

/// The arguments of one git run over the page's file list: the list always follows "--" and is
/// read literally, so no entry can act as an option or as a wildcard for other files.
std::vector<std::string> over_files(std::vector<std::string> head, const std::vector<std::string>& files) {
  head.insert(head.begin(), "--literal-pathspecs");
  head.push_back("--");
  head.insert(head.end(), files.begin(), files.end());
  return head;
}

/// The ticked paths split by how each is staged, so that each stands for itself alone. A path
/// (no final "/") where the disk now holds a folder that is no repository of its own names a
/// file git tracked there, deleted: its entry is removed from the index, for an add would take
/// the folder's files, which the list never showed. Every other path is added, an untracked
/// folder as the list shows it ("dir/") with its files.
struct TickedStaging {
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

TickedStaging ticked_staging(const std::string& top, const std::vector<std::string>& files) {
  TickedStaging staging;
  for (const auto& file : files) {
    std::error_code error;
    const std::filesystem::path on_disk = core::utf8_path(top) / core::utf8_path(file);
    const bool folder = !file.ends_with('/') &&
                        std::filesystem::symlink_status(on_disk, error).type() == std::filesystem::file_type::directory &&
                        std::filesystem::symlink_status(on_disk / ".git", error).type() == std::filesystem::file_type::not_found;
    (folder ? staging.removed : staging.added).push_back(file);
  }
  return staging;
}

/// The number of entries of a "-z" listing; 0 when it could not be read.
std::uint64_t count_entries(const GitRunResult& listing) {
  return listing.ok() ? split_nul_separated(listing.value()).size() : 0;
}

}  // namespace

core::Result<std::string> backup_commit_blocking(const std::string& path, const std::string& message) {
  const WriterLock writer(path);
  if (!writer.in_work_tree()) return core::fail(kNotARepository);
  if (auto inner = writer.git_folder_in_place(); !inner.ok()) return inner.failure();
  if (auto added = run_git(path, {"add", "-A"}); !added.ok()) return added.failure();
  const std::uint64_t pending = pending_count(path);
  if (pending == 0) {
    return core::to_json_text(
        core::Json{{"committed", false}, {"reason", "没有需要备份的改动：工作区与上次备份一致"}});
  }
  const std::string used_message = commit_message(message);
  if (auto committed = run_git(path, {"commit", "-m", used_message}); !committed.ok()) {
    return committed.failure();
  }
  const auto hash = short_head(path);
  if (!hash.ok()) return hash.failure();
  core::append_log_line("backup_commit: " + path + " -> " + hash.value() + " (" +
                        std::to_string(pending) + " files)");
  return core::to_json_text(core::Json{
      {"committed", true}, {"files", pending}, {"hash", hash.value()}, {"message", used_message}});
}

core::Result<std::string> backup_commit_selected_blocking(const std::string& path,
                                                          const std::vector<std::string>& files,
                                                          const std::string& message, bool push,
                                                          const PushStep& push_step) {
  // Held through the push step as well: the push sends the commit made here.
  const WriterLock writer(path);
  if (!writer.in_work_tree()) return core::fail(kNotARepository);
  if (auto inner = writer.git_folder_in_place(); !inner.ok()) return inner.failure();
  if (files.empty()) return core::fail("未勾选任何文件");
  const std::string used_message = commit_message(message);
  // The pending list names files from the repository's top, so they are staged from there.
  const std::string& top = writer.folders().value().top;
  const TickedStaging staging = ticked_staging(top, files);
  if (!staging.added.empty()) {
    if (auto added = run_git(top, over_files({"add"}, staging.added)); !added.ok()) return added.failure();
  }
  if (!staging.removed.empty()) {
    // update-index takes each path as exactly that path, never as a folder's files.
    std::vector<std::string> args = {"update-index", "--force-remove", "--"};
    args.insert(args.end(), staging.removed.begin(), staging.removed.end());
    if (auto removed = run_git(top, args); !removed.ok()) return removed.failure();
  }

  // Whether a ticked file has a change to commit; then what the commit holds, which also takes
  // whatever was staged before.
  if (count_entries(run_git(top, over_files({"diff", "--cached", "--name-only", "-z"}, files))) == 0) {
    return core::to_json_text(
        core::Json{{"committed", false}, {"reason", "勾选的文件当前没有可提交的改动"}});
  }
  const std::uint64_t pending = count_entries(run_git(top, {"diff", "--cached", "--name-only", "-z"}));
  if (auto committed = run_git(path, {"commit", "-m", used_message}); !committed.ok()) {
    return committed.failure();
  }
  const auto hash = short_head(path);
  if (!hash.ok()) return hash.failure();

  std::string pushed_repo;
  if (push && push_step) {
    // No remote "origin" means there is nowhere to push: not an error.
    if (const auto origin = run_git(path, {"remote", "get-url", "origin"}); origin.ok()) {
      const auto pushed = push_step(path, std::string(core::trim(origin.value())));
      if (!pushed.ok()) return pushed.failure();
      pushed_repo = pushed.value();
    }
  }
  core::append_log_line("backup_commit_selected: " + path + " -> " + hash.value() + " (" +
                        std::to_string(pending) + " files, push=" + pushed_repo + ")");
  return core::to_json_text(core::Json{{"committed", true},
                                       {"files", pending},
                                       {"hash", hash.value()},
                                       {"message", used_message},
                                       {"pushedRepo", pushed_repo}});
}

shell::CommandReply backup_commit_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  const auto message = args.text("message");
  if (!message.ok()) return shell::CommandReply::error(message.error());
  return shell::CommandReply::from(backup_commit_blocking(path.value(), message.value()));
}

shell::CommandReply backup_commit_selected_command(const shell::CommandArgs& args,
                                                   const shell::CommandContext&,
                                                   const PushStep& push_step) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  const auto files = args.text_list("files");
  if (!files.ok()) return shell::CommandReply::error(files.error());
  const auto message = args.text("message");
  if (!message.ok()) return shell::CommandReply::error(message.error());
  const auto push = args.boolean("push");
  if (!push.ok()) return shell::CommandReply::error(push.error());
  return shell::CommandReply::from(backup_commit_selected_blocking(
      path.value(), files.value(), message.value(), push.value(), push_step));
}

}  // namespace backup
