#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/file_read_steps.h"
#include "platform/process.h"

namespace platform {
namespace {

// Closes the descriptor however the read ends.
struct ReadDescriptor {
  int fd;
  ~ReadDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

core::Result<FileStart> read_file_start(const std::filesystem::path& file, std::size_t limit, OverLimit over) {
  // Opened without waiting (a FIFO would wait for a writer), then read only as a regular file:
  // a device such as /dev/zero never ends.
  const ReadDescriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) return core::fail(system_error_text(errno));
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) return core::fail(system_error_text(errno));
  if (S_ISDIR(info.st_mode)) return core::fail(system_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return core::fail(std::string(kNotARegularFile));
  return read_regular_file_start(static_cast<std::uintmax_t>(info.st_size), limit, over,
                                 [&in](char* into, std::size_t room) -> core::Result<std::size_t> {
                                   while (true) {
                                     const ssize_t n = ::read(in.fd, into, room);
                                     if (n < 0 && errno == EINTR) continue;
                                     if (n < 0) return core::fail(system_error_text(errno));
                                     return static_cast<std::size_t>(n);
                                   }
                                 });
}

}  // namespace platform
