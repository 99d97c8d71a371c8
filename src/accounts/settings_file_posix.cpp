#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "accounts/settings_file.h"
#include "platform/process.h"

namespace accounts {
namespace {

std::atomic<unsigned> temp_counter{0};

core::Status failure_from_errno() { return core::fail(platform::system_error_text(errno)); }

}  // namespace

core::Result<std::string> read_whole_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return core::fail(platform::system_error_text(errno));
  std::string bytes;
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error_number = errno;
      ::close(fd);
      return core::fail(platform::system_error_text(error_number));
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

core::Status replace_file(const std::string& path, std::string_view bytes) {
  const std::string temp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return failure_from_errno();

  bool ok = true;
  struct stat old_info {};
  if (::stat(path.c_str(), &old_info) == 0) {
    ok = ::fchmod(fd, old_info.st_mode & 07777) == 0;
  }
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    else {
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // The data must be on disk before the name points at it, or a crash could leave an empty file.
  if (ok) ok = ::fsync(fd) == 0;
  const int saved = errno;
  if (::close(fd) != 0 && ok) ok = false;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return core::ok_status();
  const int error_number = ok ? errno : saved;
  ::unlink(temp.c_str());
  return core::fail(platform::system_error_text(error_number));
}

}  // namespace accounts
