#include "backup/writer_lock.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "backup/index_lock.h"
#include "backup/repository_folders.h"
#include "core/paths.h"

namespace backup {
namespace {

struct HeldRepositories {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::string> keys;
};

HeldRepositories& held_repositories() {
  // Never destroyed: a command still running on a worker at exit may release its lock.
  static auto* held = new HeldRepositories;
  return *held;
}

/// The key of a folder: its path with links and "." or ".." resolved.
std::string folder_key(const std::string& folder) {
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(core::utf8_path(folder), error);
  if (error) return folder;
  // "dir/" and "dir" name one folder.
  if (!resolved.has_filename()) resolved = resolved.parent_path();
  return core::path_text(resolved);
}

/// The key of the repository that `folder` lies in: its top folder, or the folder itself.
std::string key_of(const core::Result<RepositoryFolders>& folders, const std::string& folder) {
  return folder_key(folders.ok() ? folders.value().top : folder);
}

}  // namespace

std::string repository_key(const std::string& folder) { return key_of(repository_folders(folder), folder); }

WriterLock::WriterLock(const std::string& folder)
    : folders_(repository_folders(folder)), key_(key_of(folders_, folder)) {
  {
    auto& held = held_repositories();
    std::unique_lock lock(held.mutex);
    held.released.wait(lock, [&] { return held.keys.count(key_) == 0; });
    held.keys.insert(key_);
  }
  // A folder that was no repository may have become one (an init) while this waited.
  if (!folders_.ok()) folders_ = repository_folders(folder);
  // A lock file that cannot be opened (a read-only repository) leaves only this process guarded;
  // the command itself then meets what git says of the folder.
  if (folders_.ok()) {
    auto file_lock = platform::FileLock::acquire(core::utf8_path(folders_.value().git_dir) / "pellmar-writer.lock");
    if (file_lock.ok()) {
      file_lock_ = std::move(file_lock.value());
      // No writer of this program holds the index now: a lock that a restore ended by a kill or
      // a logout left stops no one.
      clear_left_index_lock(folders_.value().git_dir);
    }
  }
}

WriterLock::~WriterLock() {
  file_lock_.reset();
  auto& held = held_repositories();
  {
    const std::lock_guard lock(held.mutex);
    held.keys.erase(key_);
  }
  held.released.notify_all();
}

}  // namespace backup
