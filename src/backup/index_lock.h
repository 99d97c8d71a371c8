#pragma once
// Git's lock on the index of a repository, held across one whole change of it as git itself
// holds it: "index.lock" is taken first and kept until the change is done, so that no other git
// (a commit in a terminal) writes the index or commits from it meanwhile; the new index is built
// beside the old one by git runs that name it in GIT_INDEX_FILE, every mark and bit set there,
// and it takes the old one's place in one rename. Until that rename the index is as it was,
// whatever ends the change, and the index as it was can be put back in one rename after it.

#include <filesystem>
#include <string>
#include <string_view>

#include "backup/git_runner.h"
#include "core/result.h"

namespace backup {

/// What the lock file of an IndexLock holds: no git writes into a lock file that it did not make
/// (git makes its own with an exclusive create), so a lock that holds this is this program's.
inline constexpr std::string_view kOwnIndexLockText = "Pellmar: held by a restore\n";

/// Removes what an IndexLock of this program left when its process was ended while it held it:
/// the lock file, only when it is that lock's own, and the new index and the copy beside it. For
/// a caller that holds the repository's WriterLock across processes, so no IndexLock is held.
void clear_left_index_lock(const std::string& git_dir);

/// Copies the index file `from` to `to` (replacing it) with its time: git trusts an entry's stat
/// information only when the file is older than the index file, so a file changed within the
/// index's last second is still looked at. The system's text on failure.
core::Status copy_index_file(const std::filesystem::path& from, const std::filesystem::path& to);

class IndexLock {
 public:
  /// For the repository whose own folder is `git_dir`; nothing is taken yet.
  explicit IndexLock(std::string git_dir);
  /// Lets the lock go: the new index (unless it took the old one's place), the copy of the old one
  /// and the lock file are removed.
  ~IndexLock();
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

  /// Takes the lock and makes the new index, a copy of the present one; what an earlier change
  /// that was ended left of its own files goes first (the caller holds the repository's
  /// WriterLock, so none of them is in use). Fails with left_lock_file_text when "index.lock" is
  /// there, with the system's text otherwise, and then holds nothing.
  core::Status take();

  /// The environment entry that makes a git run read and write the new index.
  const GitEnvironment& environment() const { return environment_; }

  /// Moves the new index into the old one's place in one rename; the lock stays held, and the
  /// index as it was is kept for put_back. The system's text on failure (nothing changed then).
  core::Status install();

  /// Whether the new index has taken the old one's place.
  bool installed() const { return installed_; }

  /// After install: a new index again, a copy of the present one, for a change that follows.
  core::Status renew() const;

  /// After install: the index as it was when the lock was taken back in its place, in one
  /// rename. The system's text on failure (the installed index stays then).
  core::Status put_back();

 private:
  void remove_own_files() const;
  /// Removes the files of the change and the lock file.
  void let_go() const;
  friend void clear_left_index_lock(const std::string& git_dir);

  std::filesystem::path index_;
  std::filesystem::path lock_;
  std::filesystem::path new_index_;
  std::filesystem::path before_;
  GitEnvironment environment_;
  bool taken_ = false;
  bool had_index_ = false;
  bool installed_ = false;
};

}  // namespace backup
