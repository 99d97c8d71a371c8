#include "backup/diff_settings.h"

namespace backup {

std::vector<std::string> view_git_settings(const ViewRun& run) {
  std::vector<std::string> settings;
  for (const std::string& setting : std::vector<std::string>{"diff.relative=false", "diff.noprefix=false", "diff.mnemonicPrefix=false", "diff.interHunkContext=0",
        "diff.suppressBlankEmpty=false", "status.showUntrackedFiles=normal", "status.relativePaths=false",
        "core.bigFileThreshold=" + std::to_string(kCompareLimit), "pack.compression=0"}) {
    settings.insert(settings.end(), {"-c", setting});
  }
  if (run.large_worktree_side) settings.insert(settings.end(), {"-c", "diff.autoRefreshIndex=false"});
  return settings;
}

std::vector<std::string> view_diff_command(bool literal, const ViewRun& run) {
  std::vector<std::string> args = view_git_settings(run);
  if (literal) args.push_back("--literal-pathspecs");
  args.insert(args.end(), {"diff", "--no-ext-diff", "--no-color"});
  return args;
}

}  // namespace backup
