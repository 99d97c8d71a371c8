#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_write.h"
#include "platform/file_write_steps.h"
#include "platform/process.h"

namespace platform {
namespace {

// Writes all of the bytes; the error number, 0 when all went well.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

core::Status write_with_flags(const std::filesystem::path& file, std::string_view bytes, int flags) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
  if (fd < 0) return core::fail(system_error_text(errno));
  int error = write_all(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) return core::fail(system_error_text(error));
  return core::ok_status();
}

}  // namespace

core::Status write_new_file(const std::filesystem::path& file, std::string_view bytes) {
  return write_with_flags(file, bytes, O_EXCL);
}

core::Status replace_file(const std::filesystem::path& file, std::string_view bytes) {
  return write_with_flags(file, bytes, O_TRUNC);
}

core::Status rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return core::fail(system_error_text(errno));
  return core::ok_status();
}

core::Status write_and_rename(const std::filesystem::path& temporary, const std::filesystem::path& target,
                              std::string_view bytes, FileAccess access) {
  // An exclusive create that follows no link: with mode 0600 the file is the owner's alone from
  // its first moment (the umask can only narrow it).
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        access == FileAccess::OwnerOnly ? 0600 : 0666);
  if (fd < 0) return core::fail(system_error_text(errno));
  // Held until the rename, so that another process's writer does not take it for a leftover.
  int error = ::flock(fd, LOCK_EX) == 0 ? 0 : errno;
  struct stat old_info {};
  if (error == 0 && access == FileAccess::KeepExisting && ::stat(target.c_str(), &old_info) == 0 &&
      ::fchmod(fd, old_info.st_mode & 07777) != 0) {
    error = errno;
  }
  if (error == 0) error = write_all(fd, bytes);
  // The bytes must be on disk before the name points at them, or a crash could leave the
  // target empty.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  ::close(fd);
  if (error != 0) {
    ::unlink(temporary.c_str());
    return core::fail(system_error_text(error));
  }
  // And the rename itself is on disk once the folder is; a folder that cannot be flushed
  // (some file systems refuse) leaves the file written all the same.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    (void)::fsync(folder_fd);
    ::close(folder_fd);
  }
  return core::ok_status();
}

void remove_unused_temporary(const std::filesystem::path& temporary) {
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // A writer holds its file locked until the rename; one that was killed holds nothing.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(temporary.c_str());
  ::close(fd);
}

}  // namespace platform
