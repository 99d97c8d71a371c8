#pragma once
// One writer per repository: the commands that change a repository (init, commit, restore, and
// the GitHub sync, update, push and linking) run one at a time for each repository, across the
// threads of this program and across processes (a second instance, the command-line driver), so
// that no one's commit lands between another's reading of HEAD and its reset, and no two git runs
// meet on the index lock. Reading commands take no lock and stay concurrent.

#include <memory>
#include <string>

#include "backup/repository_folders.h"
#include "core/result.h"
#include "platform/file_lock.h"

namespace backup {

/// The repository that `folder` belongs to, as a key: its top folder, or for a folder that is no
/// repository yet the folder itself; links and "." or ".." resolved.
std::string repository_key(const std::string& folder);

/// Held while a command writes the repository of a folder: the constructor waits until no other
/// holder of the same repository is left, in this process or, through a lock of the operating
/// system on "pellmar-writer.lock" in the repository's own folder, in another one (which the
/// system lets go when that process ends); the destructor lets the next one go. A folder that is
/// no repository yet is guarded within this process only. Once held across processes, what a
/// restore ended while it held git's lock on the index left of it is removed.
class WriterLock {
 public:
  explicit WriterLock(const std::string& folder);
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  /// The folders of the repository, as read when the lock was taken (a folder that was none is
  /// looked at again once the lock is held); git's text when the folder is none.
  const core::Result<RepositoryFolders>& folders() const { return folders_; }

  /// True when the folder lies inside a git work tree (what is_git_repo tells), as read by the
  /// lock: the writers' first check, without a git run of its own.
  bool in_work_tree() const { return folders_.ok(); }

  /// Refuses a repository whose own folder lies inside its work tree other than as ".git" at the
  /// top (refuse_inner_git_folder), which no writer may commit or write back; no refusal for a
  /// folder that is no repository.
  core::Status git_folder_in_place() const {
    return folders_.ok() ? refuse_inner_git_folder(folders_.value()) : core::ok_status();
  }

 private:
  core::Result<RepositoryFolders> folders_;
  std::string key_;
  std::unique_ptr<platform::FileLock> file_lock_;
};

}  // namespace backup
