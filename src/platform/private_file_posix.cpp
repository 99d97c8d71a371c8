/*
 * Replaces a file by way of a randomly named sibling: exclusive create, write, close, then rename
 * over the target. The sibling shares the target's folder, so the rename is atomic and a reader
 * opens either the old content or the new. A failure before the rename takes effect leaves the
 * target untouched and unlinks the sibling if it was created.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/process.h"

namespace platform {
namespace {

core::Failure system_failure(int error_number) { return core::fail(system_error_text(error_number)); }

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take fewer bytes than asked: with 4 of 10 taken, the loop goes on with the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

core::Status write_private_file(const std::string& path, std::string_view bytes) {
  std::random_device random;
  std::string temporary;
  int fd = -1;
  // O_EXCL with mode 0600: the new file is the user's alone from its creation (the umask can
  // only narrow it), and an existing name is never reused.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = path + ".tmp-" + std::to_string(random());
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return system_failure(errno);
  }
  if (fd < 0) return system_failure(EEXIST);
  if (!write_whole(fd, bytes)) {
    // Saved first, since close and unlink may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return system_failure(error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return system_failure(error);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return system_failure(error);
  }
  return core::ok_status();
}

}  // namespace platform
