#pragma once
// The indexes of a selected commit, made as "git commit --only" makes its own: the repository's
// index is locked first (index.lock, as git takes it) and stays locked until the commit is made
// and the index written, so that no other git comes between. Two files beside it: the next index
// (the repository's index with the ticked paths staged from the work tree, stat data and marks
// kept) and the commit's index (HEAD with exactly the ticked paths of the next one), so that
// whatever else the repository's index holds (staged by another program, or by an earlier try
// that failed after its add) stays staged there and out of the commit. The commit's index is made
// from the next one without looking at the work tree; the names reach git on its standard
// input, NUL-separated, never on a command line.

#include <cstdint>
#include <string>
#include <vector>

#include "backup/git_runner.h"
#include "core/result.h"

namespace backup {

struct IndexListing;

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

/// A ticked name as git names the path: "." components and repeated "/" dropped and ".." taken
/// back lexically (a folder's final "/" kept), so that "./a.txt" is "a.txt" throughout; a name
/// that leads above the top or names the top itself stays as it was given, for git to refuse.
std::string normalized_ticked_name(const std::string& name);

/// The names as git reads them with --pathspec-file-nul or "-z --stdin": each ended by a NUL.
std::string nul_terminated(const std::vector<std::string>& names);

/// The lock and the two index files of one selected commit; its users hold the repository's
/// WriterLock, so no two use them at once. Dropped before settle(), it rolls back: the lock and
/// both files go, and the repository's index stays as it was.
class TickedIndex {
 public:
  TickedIndex(std::string top, const std::string& git_dir);
  ~TickedIndex();
  TickedIndex(const TickedIndex&) = delete;
  TickedIndex& operator=(const TickedIndex&) = delete;

  /// Takes the repository's index lock, created exclusively as git creates it; the runner's
  /// explanation of a left lock file when one is there, the system's text otherwise.
  core::Status lock();

  /// Makes the next index and the commit's index for `paths`; git's text on failure (a ticked
  /// path that matches nothing, for one).
  core::Status build(const TickedPaths& paths);

  /// The number of paths in which the commit's index differs from HEAD (a rename counts its two
  /// paths).
  core::Result<std::uint64_t> changed_paths() const;

  /// Puts the next index into the lock and commits the commit's index as "commit -m" does, hooks
  /// and identity checks included, but without git's automatic maintenance, which would keep
  /// only what this index refers to; git's text. A commit that git made although it failed
  /// afterwards is settled all the same.
  GitRunResult commit(const std::string& message);

  /// Makes the locked next index the repository's index: the ticked paths as committed, with
  /// their stat data, and every other entry as it was; the system's text on failure.
  core::Status settle();

 private:
  GitRunResult run_in(const std::string& index_file, const std::vector<std::string>& args,
                      const std::string& input = {}) const;
  core::Status stage_in_next(const TickedPaths& paths, const IndexListing& index) const;
  core::Status keep_only_ticked_in_commit(const TickedPaths& paths, const IndexListing& index) const;
  std::string head() const;
  void remove_files() const;

  std::string top_;
  std::string git_dir_;
  std::string lock_;
  std::string next_;
  std::string commit_;
  bool locked_ = false;
};

}  // namespace backup
