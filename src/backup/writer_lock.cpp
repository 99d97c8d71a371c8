#include "backup/writer_lock.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "backup/git_runner.h"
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

}  // namespace

std::string repository_key(const std::string& folder) {
  // The raw bytes, so that two names that differ only in bytes that are no UTF-8 stay apart.
  auto top = run_git_bytes(folder, {"rev-parse", "--show-toplevel"});
  std::string base = folder;
  if (top.ok() && top.value().ends_with('\n')) base = top.value().substr(0, top.value().size() - 1);
  std::error_code error;
  auto resolved = std::filesystem::weakly_canonical(core::utf8_path(base), error);
  if (error) return base;
  // "dir/" and "dir" name one folder.
  if (!resolved.has_filename()) resolved = resolved.parent_path();
  return core::path_text(resolved);
}

WriterLock::WriterLock(const std::string& folder) : key_(repository_key(folder)) {
  auto& held = held_repositories();
  std::unique_lock lock(held.mutex);
  held.released.wait(lock, [&] { return held.keys.count(key_) == 0; });
  held.keys.insert(key_);
}

WriterLock::~WriterLock() {
  auto& held = held_repositories();
  {
    const std::lock_guard lock(held.mutex);
    held.keys.erase(key_);
  }
  held.released.notify_all();
}

}  // namespace backup
