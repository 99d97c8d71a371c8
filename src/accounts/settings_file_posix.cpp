/*
 * Reads a regular file whole through one descriptor, so the type that is checked belongs to the
 * very file that is read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "accounts/settings_file.h"
#include "platform/process.h"

namespace accounts {

core::Result<std::string> read_whole_file(const std::string& path) {
  // Opened without waiting (a FIFO would wait for a writer), then read only as a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return core::fail(platform::system_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool folder = S_ISDIR(info.st_mode);
    ::close(fd);
    return core::fail(folder ? platform::system_error_text(EISDIR) : std::string(kNotARegularFile));
  }
  std::string bytes;
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A signal that interrupts the read before any byte came is no failure; the read is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before the close, which may overwrite errno.
      const int error_number = errno;
      ::close(fd);
      return core::fail(platform::system_error_text(error_number));
    }
    // Zero bytes mean the end of the file.
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace accounts
