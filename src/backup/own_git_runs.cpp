/*
 * Runs git for one repository and clears the lock files that a run ended by a signal left behind.
 * Locks are listed before each run and again after a signal, and those absent from the first list
 * are removed. Other writers must be held off meanwhile, because a new lock is known as the run's
 * own only by that absence.
 */
#include "backup/own_git_runs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/paths.h"
#include "core/text.h"
#include "platform/file_read.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

// The excluded name is never listed, so it is never removed, even if it appears during a run.
bool is_lock_file(const fs::path& file) {
  return file.extension() == ".lock" && file.filename() != "pellmar-writer.lock";
}

// The ".lock" files directly in `folder`, and those anywhere below it when `below`.
void add_locks(const fs::path& folder, bool below, std::vector<std::string>& locks) {
  std::error_code error;
  if (!below) {
    // The error-code forms do not throw: a folder that is missing or cannot be read ends the walk,
    // and what was found so far stays.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      if (is_lock_file(it->path())) locks.push_back(core::path_text(it->path()));
    }
    return;
  }
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (is_lock_file(it->path())) locks.push_back(core::path_text(it->path()));
  }
}

}  // namespace

std::string common_git_dir(const std::string& git_dir) {
  const auto named = platform::read_whole_file(core::utf8_path(git_dir) / "commondir");
  if (!named.ok()) return git_dir;
  const std::string_view line = core::trim(std::string_view(named.value()).substr(0, named.value().find('\n')));
  if (line.empty()) return git_dir;
  const fs::path common = core::utf8_path(line);
  // A relative name counts from git_dir: "../.." read in /r/.git/worktrees/w leads to /r/.git.
  return core::path_text(common.is_absolute() ? common : (core::utf8_path(git_dir) / common).lexically_normal());
}

// common_dir_ is computed from the member git_dir_, as the parameter has been moved from by then;
// git_dir_ must therefore stay declared before common_dir_.
OwnGitRuns::OwnGitRuns(std::string path, std::string git_dir, GitEnvironment env)
    : path_(std::move(path)),
      git_dir_(std::move(git_dir)),
      common_dir_(common_git_dir(git_dir_)),
      env_(std::move(env)) {}

std::vector<std::string> OwnGitRuns::lock_files() const {
  std::vector<std::string> locks;
  add_locks(core::utf8_path(git_dir_), false, locks);
  if (common_dir_ != git_dir_) add_locks(core::utf8_path(common_dir_), false, locks);
  add_locks(core::utf8_path(common_dir_) / "refs", true, locks);
  // run() looks names up with binary_search, which needs this order.
  std::sort(locks.begin(), locks.end());
  return locks;
}

GitRunResult OwnGitRuns::run(const std::vector<std::string>& args, const std::string& input) const {
  const auto before = lock_files();
  bool ended_by_signal = false;
  auto result = run_git_bytes_noting_signal(path_, args, input, ended_by_signal, env_);
  if (ended_by_signal) {
    for (const auto& lock : lock_files()) {
      if (std::binary_search(before.begin(), before.end(), lock)) continue;
      std::error_code error;
      fs::remove(core::utf8_path(lock), error);
    }
  }
  if (!result.ok() || core::is_valid_utf8(result.value())) return result;
  return core::lossy_utf8(result.value());
}

}  // namespace backup
