/*
 * Builds the JSON status of the listed workspaces and opens a folder on request. A workspace is
 * checked as a folder, then as a repository, and only then asked about through git; the first
 * check that fails leaves the later members at their defaults. A missing git is told inside the
 * overview, while a folder that cannot be opened is answered with a command error.
 */
#include "backup/overview.h"

#include <filesystem>
#include <system_error>

#include "backup/git_runner.h"
#include "backup/workspace_list.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/opener.h"
#include "platform/process.h"
#include "platform/system_names.h"
#include "core/paths.h"

namespace backup {
namespace {

// A failed run counts as empty text, so one repository that git cannot answer for does not stop
// the others from being listed.
std::string trimmed_or_empty(const GitRunResult& result) {
  return result.ok() ? std::string(core::trim(result.value())) : std::string();
}

core::Json workspace_status(const WorkspaceEntry& entry) {
  // All members are set up front, so an early return gives an object of the same shape as a full
  // one.
  core::Json status = {{"branch", ""},         {"exists", false},
                       {"isRepo", false},      {"lastCommit", ""},
                       {"path", entry.path},   {"pending", std::uint64_t{0}},
                       {"title", entry.title}, {"updatedAt", entry.updated_at}};
  if (!core::is_folder(entry.path)) return status;
  status["exists"] = true;
  if (!is_git_repo(entry.path)) return status;
  status["isRepo"] = true;
  status["branch"] = trimmed_or_empty(run_git(entry.path, {"rev-parse", "--abbrev-ref", "HEAD"}));
  status["pending"] = pending_count(entry.path);
  // "%aI" is the author date of the newest commit in strict ISO 8601 form.
  status["lastCommit"] = trimmed_or_empty(run_git(entry.path, {"log", "-1", "--pretty=%aI"}));
  return status;
}

}  // namespace

std::string backup_overview_blocking() {
  // The probe is git's plain version query: no fixed options, own folder and environment.
  platform::ProcessSpec probe;
  probe.program = "git";
  probe.args = {"--version"};
  const auto completed = platform::run_process(probe);
  // A process that started may still end with a failure, so both are asked before its output
  // counts as a version.
  const bool git_ok = completed.ok() && completed->success();
  const std::string version =
      git_ok ? std::string(core::trim(core::lossy_utf8(completed->stdout_bytes))) : std::string();

  core::Json workspaces = core::Json::array();
  for (const auto& entry : list_workspaces()) workspaces.push_back(workspace_status(entry));
  core::Json overview{{"gitOk", git_ok}, {"gitVersion", version}, {"workspaces", std::move(workspaces)}};
  // What the page tells the user to do, in this system's words.
  if (!git_ok) overview["gitAdvice"] = platform::git_install_advice();
  return core::to_json_text(overview);
}

shell::CommandReply backup_overview_command(const shell::CommandArgs&, const shell::CommandContext&) {
  return shell::CommandReply::make_text(backup_overview_blocking());
}

shell::CommandReply open_folder_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  const auto path = args.text("path");
  if (!path.ok()) return shell::CommandReply::error(path.error());
  // Checked ahead of the opener, so that a missing folder gets its own message and not the
  // opener's.
  if (!core::is_folder(path.value())) return shell::CommandReply::error("目录不存在：" + path.value());
  const auto opened = platform::open_folder(path.value());
  if (!opened.ok()) return shell::CommandReply::error(platform::folder_opener_failure_prefix() + opened.error());
  return shell::CommandReply::nothing();
}

}  // namespace backup
