#include "backup/commit.h"

#include "backup/git_runner.h"
#include "backup/partial_commit_refusal.h"
#include "backup/ticked_index.h"
#include "backup/writer_lock.h"
#include "core/json.h"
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

/// What "git commit" starts once it has committed: its automatic maintenance (a gc once loose
/// objects pile up), unless maintenance.auto is false, here with the repository's own index, so
/// that nothing the index refers to counts as unreferenced. Its failure is no failure of the
/// commit.
void run_auto_maintenance(const std::string& top) {
  const auto setting = run_git(top, {"config", "--type=bool", "--get", "maintenance.auto"});
  if (setting.ok() && core::trim(setting.value()) == "false") return;
  (void)run_git(top, {"maintenance", "run", "--auto", "--quiet"});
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
  for (const auto& file : files) {
    if (auto refused = refuse_nul_in_git_argument(file); !refused.ok()) return refused.failure();
  }
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& file : files) names.push_back(normalized_ticked_name(file));
  const std::string used_message = commit_message(message);
  // The pending list names files from the repository's top, so they are staged from there; the
  // status tells which rows are a removal from the index and which are a rename's two paths.
  const RepositoryFolders& folders = writer.folders().value();
  TickedIndex index(folders.top, folders.git_dir);
  if (auto locked = index.lock(); !locked.ok()) return locked.failure();
  const auto status = run_git(folders.top, {"status", "--porcelain", "-z", "--untracked-files=no"});
  if (!status.ok()) return status.failure();
  if (auto refused = refuse_partial_commit(folders.git_dir, status.value()); !refused.ok()) return refused.failure();
  const TickedPaths ticked = sort_ticked_paths(folders.top, names, status.value());
  if (auto built = index.build(ticked); !built.ok()) return built.failure();
  const auto held = index.changed_paths();
  if (!held.ok()) return held.failure();
  if (held.value() == 0) {
    return core::to_json_text(
        core::Json{{"committed", false}, {"reason", "勾选的文件当前没有可提交的改动"}});
  }
  const std::uint64_t pending = held.value();
  if (auto committed = index.commit(used_message); !committed.ok()) return committed.failure();
  const auto settled = index.settle();
  const auto hash = short_head(path);
  if (!hash.ok()) return hash.failure();
  // The commit stands; an index that could not take it would put the old content back at the
  // next commit, so the reply says so instead of that the commit went well.
  if (!settled.ok()) return core::fail("已提交 " + hash.value() + "，但" + settled.error() + "（暂存区仍是提交前的内容）");
  run_auto_maintenance(folders.top);

  std::string pushed_repo;
  if (push && push_step) {
    // No remote "origin" means there is nowhere to push: not an error.
    if (const auto origin = run_git(path, {"remote", "get-url", "origin"}); origin.ok()) {
      const auto pushed = push_step(path, std::string(core::trim(origin.value())));
      // The commit is made: the reply says so, and why it is not on GitHub.
      if (!pushed.ok()) {
        return core::to_json_text(core::Json{{"committed", true},
                                             {"files", pending},
                                             {"hash", hash.value()},
                                             {"message", used_message},
                                             {"pushError", pushed.error()},
                                             {"pushedRepo", ""}});
      }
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
