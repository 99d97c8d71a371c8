#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_lock.h"
#include "platform/process.h"

namespace platform {

core::Result<std::unique_ptr<FileLock>> FileLock::acquire(const std::filesystem::path& file) {
  // flock belongs to the open file description: another descriptor of the same file, in this
  // process or another, waits; close-on-exec keeps git and other children from holding it on.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return core::fail(system_error_text(errno));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    return core::fail(system_error_text(error));
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

}  // namespace platform
