#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/append_file.h"

namespace core {

AppendOnlyFile::AppendOnlyFile(const std::filesystem::path& file) {
  // Without O_NONBLOCK a FIFO that nobody reads holds the open until a reader comes.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) {
    open_error_ = errno;
    return;
  }
  // Only a regular file: a FIFO with a reader, or a device (one that takes without end, such as
  // /dev/zero), is no log. The descriptor may go to a child, so it blocks as usual again.
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return;
  }
  handle_ = fd;
}

AppendOnlyFile::~AppendOnlyFile() {
  if (is_open()) ::close(static_cast<int>(handle_));
}

bool AppendOnlyFile::append(std::string_view bytes) {
  if (!is_open()) return false;
  const int fd = static_cast<int>(handle_);
  ssize_t n = 0;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n >= 0 && static_cast<std::size_t>(n) == bytes.size()) return true;
  if (n > 0) {
    // A part was written (the disk is full): it is taken away again, or the next line would
    // continue it. After an appending write the descriptor's offset is the end of what it wrote.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (end >= n) (void)::ftruncate(fd, end - n);
  }
  return false;
}

}  // namespace core
