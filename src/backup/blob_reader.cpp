#include "backup/blob_reader.h"

#include "backup/git_runner.h"
#include "backup/revision.h"
#include "backup/worktree_file.h"
#include "platform/process.h"

namespace backup {

FileBytes file_bytes_at(const std::string& folder, const std::string& file,
                        const std::string& revision) {
  if (revision == kWorktree) {
    auto bytes = read_worktree_file(folder, file);
    if (!bytes.ok()) return {};
    return {std::move(bytes).value(), false};
  }
  // The text runner decodes its output; the image needs the bytes, so git is started here with
  // the runner's fixed options and environment.
  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = {"-c", "core.quotepath=false", "show", revision + ":" + file};
  spec.working_dir = folder;
  spec.env_set = {{"GIT_OPTIONAL_LOCKS", "0"}, {"LC_ALL", "C"}};
  spec.stdin_mode = platform::InputMode::Empty;
  spec.stdout_mode = platform::OutputMode::Capture;
  spec.stderr_mode = platform::OutputMode::Capture;
  const auto run = platform::run_process(spec);
  if (!run.ok() || !run.value().success()) return {};
  return {run.value().stdout_bytes, false};
}

}  // namespace backup
