#pragma once
// How git is run for a comparison view: git's own diff of the whole files, read in the form git
// gives it without the user's programs or the settings that change that form, and without a
// write of the repository.

#include <cstdint>
#include <string>
#include <vector>

#include "backup/git_runner.h"

namespace backup {

/// The largest side that a view compares line by line (64 MiB): git's diff holds both sides
/// whole, so a larger one is sized and hashed only.
inline constexpr std::uint64_t kCompareLimit = 64ull * 1024 * 1024;

/// The "-c" settings put before the command of every git run whose output a view reads: names
/// from the repository's top, with git's "a/" and "b/", no hunks joined across unchanged lines,
/// the default listing of untracked files; no refresh of the index (a view never writes it, nor
/// takes its lock); and a side beyond kCompareLimit binary to git by its size alone, hashed as a
/// stream (stored, not compressed, on its way to the hash, as nothing is written).
std::vector<std::string> view_git_settings();

/// The environment of a view's git runs: GIT_DIFF_OPTS, which widens every hunk of git's diff,
/// cleared.
GitEnvironment view_git_environment();

/// The settings, "diff", "--no-ext-diff", "--no-color" and the options that fix git's hunks at its
/// defaults (the Myers algorithm, the indent heuristic, a submodule as its commit line): git's own
/// diff, never a program that the user's configuration or a file's attribute names (the
/// attributes' text, eol, filter, encoding, binary and textconv still apply); renames as the
/// user's setting finds them, for a list that names them. `literal` puts "--literal-pathspecs"
/// before "diff".
std::vector<std::string> view_diff_listing(bool literal);

/// view_diff_listing and the rename detection of a listed file: `-M` where the list names a
/// rename (`renamed`), so that git pairs its two paths, "--no-renames" otherwise.
std::vector<std::string> view_diff_command(bool literal, bool renamed);

}  // namespace backup
