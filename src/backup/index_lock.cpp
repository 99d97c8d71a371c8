/*
 * Swaps a repository's index for a rebuilt one while holding git's own lock file. take() creates
 * the lock, then makes a working copy and a backup of the index; git runs given environment()
 * change the copy, and install() renames it into place. After that, put_back() can rename the
 * backup over it, or renew() can start another working copy. The destructor cleans up only if the
 * lock was taken.
 */
#include "backup/index_lock.h"

#include <system_error>

#include "core/paths.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/process.h"

namespace backup {
namespace fs = std::filesystem;
namespace {

core::Failure filesystem_failure(const std::string& what, const std::error_code& error) {
  return core::fail(what + platform::system_error_text(error.value()));
}

// Looks at the path itself, so a dangling link counts; a status query that fails for a reason
// other than absence also counts as something there.
bool something_at(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

}  // namespace

void clear_left_index_lock(const std::string& git_dir) {
  const fs::path lock = core::utf8_path(git_dir) / "index.lock";
  const auto held = platform::read_file_start(lock, kOwnIndexLockText.size());
  if (!held.ok() || held.value().more || held.value().bytes != kOwnIndexLockText) return;
  // The temporary never took the lock, so its destructor does nothing and let_go is called
  // directly.
  IndexLock(git_dir).let_go();
}

core::Status copy_index_file(const fs::path& from, const fs::path& to) {
  std::error_code error;
  // The time is read first: an index written meanwhile is only newer.
  const auto written = fs::last_write_time(from, error);
  if (!error) fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (!error) fs::last_write_time(to, written, error);
  if (error) return filesystem_failure("无法复制 Git 索引：", error);
  return core::ok_status();
}

IndexLock::IndexLock(std::string git_dir)
    : index_(core::utf8_path(git_dir) / "index"),
      lock_(core::utf8_path(git_dir) / "index.lock"),
      new_index_(core::utf8_path(git_dir) / "pellmar-new-index"),
      before_(core::utf8_path(git_dir) / "pellmar-index-before"),
      environment_{{"GIT_INDEX_FILE", core::path_text(new_index_)}} {}

IndexLock::~IndexLock() {
  if (taken_) let_go();
}

void IndexLock::let_go() const {
  // The lock goes last: if the process ends between the two steps, its text is still there for
  // clear_left_index_lock to recognise.
  remove_own_files();
  std::error_code error;
  fs::remove(lock_, error);
}

void IndexLock::remove_own_files() const {
  fs::path lock_of_new_index = new_index_;
  // The lock git makes beside the new index, which stays behind when a run on it is killed.
  lock_of_new_index += ".lock";
  std::error_code error;
  for (const auto& file : {new_index_, lock_of_new_index, before_}) fs::remove(file, error);
}

core::Status IndexLock::take() {
  if (auto locked = platform::write_new_file(lock_, kOwnIndexLockText); !locked.ok()) {
    if (something_at(lock_)) return core::fail(left_lock_file_text(core::path_text(lock_)));
    return core::fail("无法创建 Git 锁文件 " + core::path_text(lock_) + "：" + locked.error());
  }
  taken_ = true;
  remove_own_files();
  had_index_ = something_at(index_);
  // With no index there is nothing to copy, and put_back then removes the installed one instead of
  // renaming a backup.
  if (!had_index_) return core::ok_status();
  auto made = copy_index_file(index_, new_index_);
  if (made.ok()) {
    // The index as it was, kept under a second name: git never writes an index file in place,
    // so a link holds it unchanged.
    std::error_code error;
    fs::create_hard_link(index_, before_, error);
    if (error) made = copy_index_file(index_, before_);
  }
  if (!made.ok()) {
    let_go();
    // Keeps the destructor from deleting an index.lock that another git may have created since.
    taken_ = false;
  }
  return made;
}

core::Status IndexLock::install() {
  std::error_code error;
  fs::rename(new_index_, index_, error);
  if (error) return filesystem_failure("无法写入 Git 索引：", error);
  installed_ = true;
  return core::ok_status();
}

core::Status IndexLock::renew() const { return copy_index_file(index_, new_index_); }

core::Status IndexLock::put_back() {
  std::error_code error;
  if (had_index_) {
    fs::rename(before_, index_, error);
  } else {
    fs::remove(index_, error);
  }
  if (error) return filesystem_failure("无法写入 Git 索引：", error);
  installed_ = false;
  return core::ok_status();
}

}  // namespace backup
