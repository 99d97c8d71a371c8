#pragma once
// How git is run for a comparison view: git's own diff of the whole files, read in the form git
// gives it without the user's programs or the settings that change that form.

#include <cstdint>
#include <string>
#include <vector>

namespace backup {

/// The largest side that a view compares line by line (64 MiB): git's diff holds both sides
/// whole, so a larger one is sized and hashed only.
inline constexpr std::uint64_t kCompareLimit = 64ull * 1024 * 1024;

/// What the view's git run looks at.
struct ViewRun {
  /// A work-tree side lies beyond kCompareLimit: git is not to read it whole to learn whether a
  /// file of the same size changed (it hashes it instead, as a stream).
  bool large_worktree_side = false;
};

/// The "-c" settings put before the command of every git run whose output a view reads: names
/// from the repository's top, with git's "a/" and "b/", no hunks joined across unchanged lines,
/// the default listing of untracked files; and a side beyond kCompareLimit binary to git by its
/// size alone, hashed as a stream (stored, not compressed, on its way to the hash, as nothing is
/// written).
std::vector<std::string> view_git_settings(const ViewRun& run = {});

/// The settings, "diff", "--no-ext-diff" and "--no-color": git's own diff, never a program that
/// the user's configuration or a file's attribute names (the attributes' text, eol, binary and
/// textconv still apply). `literal` puts "--literal-pathspecs" before "diff".
std::vector<std::string> view_diff_command(bool literal, const ViewRun& run = {});

}  // namespace backup
