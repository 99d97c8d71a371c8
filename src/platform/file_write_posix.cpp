#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/file_write.h"
#include "platform/process.h"

namespace platform {
namespace {

core::Status write_with_flags(const std::filesystem::path& file, std::string_view bytes, int flags,
                              mode_t mode = 0644) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, mode);
  if (fd < 0) return core::fail(system_error_text(errno));
  int error = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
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

core::Status replace_private_file(const std::filesystem::path& file, std::string_view bytes) {
  // An exclusive create with mode 0600: the new file is the owner's alone from its first moment
  // (the umask can only narrow it), and no file of that name is ever reused.
  std::filesystem::path temporary = file;
  temporary += ".tmp-" + std::to_string(std::random_device{}());
  if (auto written = write_with_flags(temporary, bytes, O_EXCL, 0600); !written.ok()) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return core::fail(system_error_text(error));
  }
  return core::ok_status();
}

}  // namespace platform
