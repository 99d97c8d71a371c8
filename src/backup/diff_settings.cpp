/*
 * Builds git's arguments for comparison views in layers: view_git_settings gives the "-c" pairs,
 * view_diff_listing adds "diff" and its options, and view_diff_command ends with the rename
 * choice. The order matters, since git takes settings and "--literal-pathspecs" as its own only
 * before the subcommand.
 */
#include "backup/diff_settings.h"

namespace backup {

std::vector<std::string> view_git_settings() {
  std::vector<std::string> settings;
  // The limit is written in bytes: 64 MiB gives "core.bigFileThreshold=67108864".
  for (const std::string& setting : std::vector<std::string>{
           "diff.relative=false", "diff.noprefix=false", "diff.mnemonicPrefix=false",
           "diff.interHunkContext=0", "diff.suppressBlankEmpty=false",
           "status.showUntrackedFiles=normal", "status.relativePaths=false",
           "diff.autoRefreshIndex=false", "core.bigFileThreshold=" + std::to_string(kCompareLimit),
           "pack.compression=0"}) {
    settings.insert(settings.end(), {"-c", setting});
  }
  return settings;
}

GitEnvironment view_git_environment() { return {{"GIT_DIFF_OPTS", ""}}; }

std::vector<std::string> view_diff_listing(bool literal) {
  std::vector<std::string> args = view_git_settings();
  if (literal) args.push_back("--literal-pathspecs");
  args.insert(args.end(), {"diff", "--no-ext-diff", "--no-color", "--diff-algorithm=myers",
                           "--indent-heuristic", "--submodule=short"});
  return args;
}

std::vector<std::string> view_diff_command(bool literal, bool renamed) {
  std::vector<std::string> args = view_diff_listing(literal);
  // Either option on the command line outranks the user's diff.renames.
  args.push_back(renamed ? "-M" : "--no-renames");
  return args;
}

}  // namespace backup
