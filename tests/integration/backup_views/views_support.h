#pragma once
// git's own comparison of a file, run from the test as a user runs it, to set beside what the
// views answer: its hunks, the two sides it compared, its unified diff.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace views_test {

/// The lines of git's output: split at line feeds, a carriage return before a line feed removed
/// with it, no empty last line.
std::vector<std::string> output_lines(const std::string& text);

/// git's own diff in `repo` (its external programs off: git's answer, not theirs): "diff",
/// `options`, the revisions, "--" and the files; its output. The settings that change git's
/// hunks are held at git's defaults here, whatever the repository's configuration says.
std::string gits_diff(const std::filesystem::path& repo, const std::vector<std::string>& options,
                      const std::vector<std::string>& revisions, const std::vector<std::string>& files);

/// The ranges of the hunk headers of a diff text, as the pair view gives them.
core::Json hunks_of(const std::string& diff_text);

/// The two texts a diff compared, line by line: the old side (context and removed lines) and the
/// new side (context and added lines) of a diff whose context takes in every line.
struct ComparedSides {
  std::vector<std::string> left;
  std::vector<std::string> right;
};

/// The sides of a diff with every line as context; none when it holds no hunk.
std::optional<ComparedSides> sides_of(const std::string& diff_text);

/// git's comparison of the file as the pair view should give it: the hunks of its zero-context
/// diff and the sides of its diff with every line as context (`revisions` as "diff" takes them:
/// one for the work tree, two for two points).
struct GitsComparison {
  core::Json hunks;
  std::optional<ComparedSides> sides;
};
GitsComparison gits_comparison(const std::filesystem::path& repo, const std::vector<std::string>& revisions,
                               const std::vector<std::string>& files, const std::vector<std::string>& options = {});

/// Expects the file diff's lines to be git's own unified diff `git_output` as far as they are
/// shown: each line as git wrote it (the last one shown maybe cut), then at most a notice of the
/// cut.
void expect_gits_unified_diff(const core::Json& lines, const std::string& git_output);

}  // namespace views_test
