#pragma once
// The index of a selected commit: a temporary index made of HEAD and exactly the ticked paths, so
// that whatever else the repository's own index holds (staged by another program, or by an
// earlier try that failed after its add) stays staged there and out of the commit. The paths
// reach git on its standard input, NUL-separated, never on a command line.

#include <cstdint>
#include <string>
#include <vector>

#include "backup/git_runner.h"
#include "core/result.h"

namespace backup {

/// The ticked paths by how the commit takes each, every path once: from the work tree (a change,
/// a new file, a file deleted from disk), or as a removal from the index whose file, if any,
/// stays on disk (a stop-tracking row, the old path of a rename, a tracked file where a folder
/// now stands).
struct TickedPaths {
  std::vector<std::string> added;
  std::vector<std::string> removed;
};

/// Sorts `files` by `status`, the output of "status --porcelain -z" in the repository whose top
/// is `top`: a path whose deletion is staged is removed; a rename's other path joins its ticked
/// one whether the rename stands in the index or, added with intent, in the work tree.
TickedPaths sort_ticked_paths(const std::string& top, const std::vector<std::string>& files,
                              const std::string& status);

/// The names as git reads them with --pathspec-file-nul or "-z --stdin": each ended by a NUL.
std::string nul_terminated(const std::vector<std::string>& names);

/// A temporary index file in the repository's own folder, removed (with its lock) when made and
/// when dropped; its users hold the repository's WriterLock, so no two use it at once.
class TickedIndex {
 public:
  TickedIndex(std::string top, const std::string& git_dir);
  ~TickedIndex();
  TickedIndex(const TickedIndex&) = delete;
  TickedIndex& operator=(const TickedIndex&) = delete;

  /// Makes the index of HEAD (empty before the first commit), from a copy of the repository's
  /// index so that the stat information of unchanged files is kept, and stages `paths` in it;
  /// git's text on failure (a ticked path that matches nothing, for one).
  core::Status build(const TickedPaths& paths) const;

  /// The number of paths in which the index differs from HEAD (a rename counts its two paths).
  core::Result<std::uint64_t> changed_paths() const;

  /// Commits the index as "commit -m" does, hooks and identity checks included; git's text.
  GitRunResult commit(const std::string& message) const;

  /// After the commit, the repository's own index takes `paths` as the commit holds them and
  /// keeps every other entry as it was; git's text on failure.
  core::Status settle_repository_index(const TickedPaths& paths) const;

 private:
  GitRunResult run(const std::vector<std::string>& args, const std::string& input = {}) const;
  void remove_files() const;

  std::string top_;
  std::string git_dir_;
  std::string file_;
};

}  // namespace backup
